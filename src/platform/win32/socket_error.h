// The Windows half's socket error of the call that just failed: Windows'
// own numbers are the ones the rest of the library uses (see socket.h).
#pragma once

#include <winsock.h>

#include <cstdint>

namespace tarn {

inline uint32_t LastSocketError() { return static_cast<uint32_t>(::WSAGetLastError()); }

}  // namespace tarn
