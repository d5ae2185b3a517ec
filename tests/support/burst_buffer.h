// The receive buffer that the product's fixed port asks for, for tests
// whose library port the system chose and so kept the system's default:
// asked for again, and where the system's ceiling is lower, forced as a
// privileged process may. Where neither works, tests that need a burst
// buffer skip with kNoBurstBuffer.
#pragma once

#if defined(__linux__)
#include <sys/socket.h>
#endif

#include "messaging/socket_lease.h"
#include "platform/socket.h"
#include "transport/endpoints.h"
#include "transport/transport_state.h"

namespace tarn::test {

inline constexpr const char* kNoBurstBuffer =
    "the system grants no receive buffer of 1 MiB here (net.core.rmem_max, and SO_RCVBUFFORCE "
    "refused)";

inline bool GrantBurstBuffer() {
  SetSocketBufferSize(transportState.receiveSocket, SocketBuffer::kReceive, kBurstSocketBufferSize);
#if defined(__linux__)
  if (!ReceiveBufferHoldsBursts()) {
    const int size = kBurstSocketBufferSize;
    setsockopt(static_cast<int>(transportState.receiveSocket), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
  }
#endif
  return ReceiveBufferHoldsBursts();
}

}  // namespace tarn::test
