// The ServerThread's loop: drain the receive socket, send what the host
// application queued, tick the idle counts when due, and wait for whichever
// comes first: a datagram, a queued message, the stop request or the tick.
#include "host/server_thread.h"

#include <mutex>

#include "diagnostics/trace.h"
#include "host/host_send.h"
#include "host/server_handlers.h"
#include "messaging/thread_rings.h"
#include "platform/clock.h"
#include "state/library_state.h"
#include "threads/pass_schedule.h"
#include "transport/batched_send.h"
#include "transport/endpoints.h"
#include "transport/transport_state.h"
#include "transport/frames.h"
#include "transport/frame_drain.h"

namespace tarn {

namespace {

// True when the drain stopped at its bound.
bool DrainReceiveSocket(uint8_t* buffer, uint32_t room) {
  return DrainWaitingFrames(
      buffer, room,
      [](const uint8_t* message, uint32_t length, uint32_t sender) {
        std::lock_guard<std::mutex> hold(State().host.lock);
        HandleHostMessage(message, length, sender);
      },
      Expansion::kRefuse) >= kDrainBatch;
}

void ServerThreadMain() {
  const TracedThread traced("server");
  LibraryState& s = State();
  HostBlock& host = s.host;
  host.lastIdleTick = NowMs();
  bool drain = true;
  while (!StopRequested(host.serverThread)) {
    // A bounded drain: after a flood's batch, the flush and the tick still
    // run before the next one. A wake-up for queued messages alone reads
    // nothing.
    const bool drainFull = drain && DrainReceiveSocket(s.buffers.networkBuffer, s.buffers.networkBufferSize);
    FlushHostOutgoing();
    const uint32_t now = NowMs();
    RunIdleTickIfDue(now);
    const WaitResult woke =
        WaitForWorkOrDue(host.serverThread, transportState.receiveSocket, MsUntilIdleTick(now),
                         [&host] { return RingHasMessages(host.hostOutgoing); });
    drain = WakeNeedsDrain(woke, drainFull);
  }
  // The rings live exactly as long as the thread.
  DestroyThreadRings(host.hostIncoming, host.hostOutgoing);
}

}  // namespace

void FlushHostOutgoing() {
  LibraryState& s = State();
  if (!RingHasMessages(s.host.hostOutgoing)) return;
  // From the first pop to the last send, so that no message sent at once by
  // the application overtakes one taken out here.
  std::lock_guard<std::mutex> hold(s.host.sendLock);
  SendBatch& batch = EndpointSendBatch();
  uint8_t* buffer = s.buffers.networkBuffer;
  uint32_t length = 0;
  uint32_t address = 0;
  // Each message's frame is built before the next pop overwrites buffer.
  while (PopMessage(buffer, &length, s.host.hostOutgoing, &address)) {
    QueueHostMessage(batch, buffer, length, address);
  }
  SendQueuedFrames(batch);
}

void RunIdleTickIfDue(uint32_t now) {
  HostBlock& host = State().host;
  if (!TickDue(host.lastIdleTick, now, kIdleTickIntervalMs)) return;
  {
    std::lock_guard<std::mutex> hold(host.lock);
    ServerIdleTick();
  }
  host.lastIdleTick = now;
}

uint32_t MsUntilIdleTick(uint32_t now) {
  return MsUntilTick(State().host.lastIdleTick, now, kIdleTickIntervalMs);
}

uint32_t StartServerThread() {
  HostBlock& host = State().host;
  return StartThreadWithRings(host.serverThread, ServerThreadMain, transportState.waker, host.hostIncoming,
                              host.hostOutgoing);
}

void StopServerThread() {
  StopLibraryThread(State().host.serverThread);
}

}  // namespace tarn
