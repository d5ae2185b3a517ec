// The network threads other than the ServerThread, as seen by hosting.
#pragma once

#include <cstdint>

namespace tarn {

// Stops a running enumeration and cancels a pending join, returning once
// their threads have ended. Hosting calls it before it starts the
// ServerThread, so that at most one network thread uses the receive socket.
// TARN_OK; TARN_ERR_ENUM_RUNNING on the EnumThread itself (a call from the
// enumeration callback), which cannot wait for its own end.
uint32_t StopOtherNetworkThreads();

}  // namespace tarn
