// Test helpers for UDP ports: find free ones and hold one, so that a test can
// make the library meet a port in use.
#pragma once

#include <cstdint>

#include "platform/socket.h"

namespace tarn::test {

// A UDP socket bound to a port on every local address while it lives.
class PortHolder {
 public:
  PortHolder() = default;
  explicit PortHolder(uint16_t port);
  ~PortHolder();
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

  bool Hold(uint16_t port);
  void Release();
  bool holding() const { return socket_ != kNoSocket; }

 private:
  SocketHandle socket_ = kNoSocket;
};

// True when a UDP socket can bind the port right now.
bool PortIsFree(uint16_t port);

// A port from the range the tests use such that `port + k * step` is free for
// every k below `count` (and stays within 65535). Tests running in parallel
// processes draw from a wide range, so collisions are unlikely; callers that
// then find a port taken try again.
uint16_t FreePortSequence(uint32_t count, uint32_t step);

}  // namespace tarn::test
