// The ServerThread's loop: handle what the application's reads handed on,
// drain the receive socket, send what the host application queued, tick the
// idle counts when due, and wait for whichever comes first: a datagram
// (unless the application reads the socket itself), a queued message or
// request, the stop request, the tick or the end of the application's lease.
#include "host/server_thread.h"

#include <mutex>

#include "diagnostics/trace.h"
#include "host/application_receive.h"
#include "host/host_send.h"
#include "host/server_handlers.h"
#include "messaging/link.h"
#include "platform/clock.h"
#include "state/library_state.h"
#include "threads/pass_schedule.h"
#include "transport/batched_send.h"
#include "transport/endpoints.h"
#include "transport/transport_state.h"
#include "transport/frames.h"
#include "transport/frame_drain.h"
#include "transport/room_wait_limit.h"

namespace tarn {

namespace {

// True when the drain stopped at its bound.
bool DrainReceiveSocket() {
  return DrainOnNetworkThread(State().host.link, HandleHostMessage, Expansion::kRefuse) >= kDrainBatch;
}

void ServerThreadMain() {
  const TracedThread traced("server");
  LibraryState& s = State();
  HostBlock& host = s.host;
  host.lastIdleTick = NowMs();
  bool drain = true;
  ApplicationLease lease;
  lease.lookedAt = RealClockMs();
  while (!StopRequested(host.link.thread)) {
    bool drainFull = false;
    uint32_t now = 0;
    {
      const std::lock_guard<std::mutex> pass(host.link.passLock);
      // What the application's reads handed on came before anything that
      // still waits in the socket.
      HandleHandedRequests();
      // A bounded drain: after a flood's batch, the flush and the tick still
      // run before the next one. A wake-up for queued messages alone reads
      // nothing.
      drainFull = drain && DrainReceiveSocket();
      FlushHostOutgoing();
      now = NowMs();
      RunIdleTickIfDue(now);
    }
    // While the application reads the socket itself, waiting on it too would
    // wake this thread for every datagram that the application takes anyway:
    // it waits for its queues and its time only, and takes the socket back
    // once the application has not read it for a while.
    const uint32_t leftToApplication = drainFull ? 0 : MsLeftToApplication(host.link, lease, RealClockMs());
    host.link.socketLeftToApplication.store(leftToApplication > 0, std::memory_order_relaxed);
    const uint32_t untilTick = MsUntilIdleTick(now);
    const WaitResult woke = WaitForWorkOrDue(
        host.link.thread, leftToApplication > 0 ? kNoSocket : transportState.receiveSocket,
        leftToApplication > 0 && leftToApplication < untilTick ? leftToApplication : untilTick,
        [&host] { return FlushHasWork(host.link) || RingHasMessages(host.link.handed); },
        host.link.roomAwaited);
    drain = leftToApplication > 0 ? MsLeftToApplication(host.link, lease, RealClockMs()) == 0
                                  : WakeNeedsDrain(woke, drainFull);
  }
  // The rings live exactly as long as the thread.
  EndLink(host.link);
}

}  // namespace

void FlushHostOutgoing() {
  // Once the session closes, what still waits stays and goes with the ring.
  FlushOutgoing(State().host.link, QueueHostMessage,
                [](const SendBatch&) { return StopRequested(State().host.link.thread); });
}

void RunIdleTickIfDue(uint32_t now) {
  HostBlock& host = State().host;
  if (!TickDue(host.lastIdleTick, now, kIdleTickIntervalMs)) return;
  {
    std::lock_guard<std::mutex> hold(host.lock);
    ServerIdleTick();
  }
  // The join log's line a second, under its own lock only.
  TellUnwrittenJoinLogEntries();
  host.lastIdleTick = now;
}

uint32_t MsUntilIdleTick(uint32_t now) {
  return MsUntilTick(State().host.lastIdleTick, now, kIdleTickIntervalMs);
}

uint32_t StartServerThread() {
  return StartLink(State().host.link, ServerThreadMain, transportState.waker, transportState.applicationWaker);
}

void StopServerThread() {
  // Its sends stop waiting for room at once, so that it ends within a slice
  // of such a wait; the closing call lifts the limit.
  LimitRoomWaits(RealClockMs());
  StopLibraryThread(State().host.link.thread);
}

}  // namespace tarn
