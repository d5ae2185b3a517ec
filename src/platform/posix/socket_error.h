// The POSIX half's translation of errno into the Windows socket error
// numbers that the rest of the library uses (see socket.h).
#pragma once

#include <cstdint>

namespace tarn {

uint32_t SocketErrorFromErrno(int value);
// The translation of the errno of the call that just failed.
uint32_t LastSocketError();

}  // namespace tarn
