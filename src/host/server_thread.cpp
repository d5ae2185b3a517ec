// The ServerThread's loop: drain the receive socket, send what the host
// application queued, tick the idle counts, sleep.
#include "host/server_thread.h"

#include "diagnostics/trace.h"
#include "host/host_send.h"
#include "host/server_handlers.h"
#include "platform/clock.h"
#include "state/library_state.h"
#include "transport/endpoints.h"
#include "transport/frames.h"
#include "transport/frame_drain.h"

namespace tarn {

namespace {

void DrainReceiveSocket(uint8_t* buffer, uint32_t room) {
  DrainReceivedFrames(
      buffer, room,
      [](const uint8_t* message, uint32_t length, uint32_t sender) {
        std::lock_guard<std::mutex> hold(State().host.lock);
        HandleHostMessage(message, length, sender);
      },
      Expansion::kRefuse);
}

void ServerThreadMain() {
  const TracedThread traced("server");
  LibraryState& s = State();
  HostBlock& host = s.host;
  host.lastIdleTick = NowMs();
  while (!StopRequested(host.serverThread)) {
    DrainReceiveSocket(s.buffers.receiveBuffer, s.buffers.receiveBufferSize);
    FlushHostOutgoing();
    RunIdleTickIfDue(NowMs());
    WaitForNextPass(host.serverThread, kServerPassSleepMs);
  }
  // The rings live exactly as long as the thread.
  DestroyRing(host.hostIncoming);
  DestroyRing(host.hostOutgoing);
}

}  // namespace

void FlushHostOutgoing() {
  LibraryState& s = State();
  uint8_t* buffer = s.buffers.receiveBuffer;
  uint32_t length = 0;
  uint32_t address = 0;
  while (PopMessage(buffer, &length, s.host.hostOutgoing, &address)) {
    SendHostMessage(buffer, length, address);
  }
}

void RunIdleTickIfDue(uint32_t now) {
  HostBlock& host = State().host;
  if (now - host.lastIdleTick <= kIdleTickIntervalMs) return;
  {
    std::lock_guard<std::mutex> hold(host.lock);
    ServerIdleTick();
  }
  host.lastIdleTick = now;
}

bool StartServerThread() {
  HostBlock& host = State().host;
  CreateRing(host.hostIncoming);
  CreateRing(host.hostOutgoing);
  if (StartNetworkThread(host.serverThread, ServerThreadMain) != TARN_OK) {
    DestroyRing(host.hostIncoming);
    DestroyRing(host.hostOutgoing);
    return false;
  }
  return true;
}

void StopServerThread() {
  StopNetworkThread(State().host.serverThread);
}

}  // namespace tarn
