// Test helpers for UDP ports.
#include "support/port_holder.h"

#include <chrono>
#include <random>

namespace tarn::test {

PortHolder::PortHolder(uint16_t port) { Hold(port); }

PortHolder::~PortHolder() { Release(); }

bool PortHolder::Hold(uint16_t port) {
  // An earlier hold goes first, so one holder has at most one socket and each successful hold
  // pairs one SocketStartup with one SocketCleanup.
  Release();
  SocketStartup();
  SocketHandle s = kNoSocket;
  if (CreateUdpSocket(&s) != 0) {
    SocketCleanup();
    return false;
  }
  if (BindSocket(s, kAnyAddress, port) != 0) {
    CloseSocket(s);
    SocketCleanup();
    return false;
  }
  socket_ = s;
  return true;
}

void PortHolder::Release() {
  if (socket_ == kNoSocket) return;
  CloseSocket(socket_);
  socket_ = kNoSocket;
  SocketCleanup();
}

bool PortIsFree(uint16_t port) {
  // The probe's destructor gives the port up again before the caller sees the answer, so another
  // process can still take it.
  PortHolder probe;
  return probe.Hold(port);
}

uint16_t FreePortSequence(uint32_t count, uint32_t step) {
  static std::mt19937 random(static_cast<uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count()));
  // The distance from the first port to the last: count 3 and step 2 give 4, so base is at most
  // 64996. The test for 0 keeps count - 1 from wrapping.
  const uint32_t span = step * (count == 0 ? 0 : count - 1);
  std::uniform_int_distribution<uint32_t> pick(20000, 65000 - span);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const uint32_t base = pick(random);
    bool free = true;
    for (uint32_t k = 0; k < count && free; ++k) {
      free = PortIsFree(static_cast<uint16_t>(base + k * step));
    }
    if (free) return static_cast<uint16_t>(base);
  }
  return 0;
}

}  // namespace tarn::test
