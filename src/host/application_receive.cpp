// The host's handlers of the application's own reads.
#include "host/application_receive.h"

#include <mutex>

#include "host/server_handlers.h"
#include "messaging/link.h"
#include "state/library_state.h"

namespace tarn {

namespace {

// A client's data are handled on the application thread, under the host
// lock as on the ServerThread; anything else goes on to the ServerThread.
bool HandleOnApplicationThread(const uint8_t* message, uint32_t length, uint32_t sender) {
  std::lock_guard<std::mutex> hold(State().host.lock);
  return HandleHostData(message, length, sender);
}

// The host refuses compressed frames from its clients, as the ServerThread
// does.
constexpr ApplicationRead kHostRead{HandleOnApplicationThread, Expansion::kRefuse};

}  // namespace

uint32_t HostTakeMessage(uint8_t* buffer, uint32_t* size, uint32_t* tag) {
  return TakeMessage(State().host.link, kHostRead, buffer, size, tag);
}

uint32_t HostWaitForMessage(uint32_t timeoutMs) {
  return WaitForMessage(State().host.link, kHostRead, timeoutMs);
}

void HandleHandedRequests() {
  LibraryState& s = State();
  HandleHanded(s.host.link, s.buffers.networkBuffer, HandleHostMessage);
}

}  // namespace tarn
