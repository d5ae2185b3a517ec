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
#include "messaging/thread_rings.h"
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
bool DrainReceiveSocket(uint8_t* buffer, uint32_t room) {
  return DrainWaitingFrames(
      buffer, room,
      [](const uint8_t* message, uint32_t length, uint32_t sender) {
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
  ApplicationLease lease;
  lease.lookedAt = RealClockMs();
  lease.readsThen = host.applicationReads.load(std::memory_order_relaxed);
  while (!StopRequested(host.serverThread)) {
    bool drainFull = false;
    uint32_t now = 0;
    {
      const std::lock_guard<std::mutex> pass(host.passLock);
      // What the application's reads handed on came before anything that
      // still waits in the socket.
      HandleHandedRequests();
      // A bounded drain: after a flood's batch, the flush and the tick still
      // run before the next one. A wake-up for queued messages alone reads
      // nothing.
      drainFull = drain && DrainReceiveSocket(s.buffers.networkBuffer, s.buffers.networkBufferSize);
      FlushHostOutgoing();
      now = NowMs();
      RunIdleTickIfDue(now);
    }
    // While the application reads the socket itself, waiting on it too would
    // wake this thread for every datagram that the application takes anyway:
    // it waits for its queues and its time only, and takes the socket back
    // once the application has not read it for a while.
    const uint32_t leftToApplication = drainFull ? 0 : MsLeftToApplication(lease, RealClockMs());
    host.socketLeftToApplication.store(leftToApplication > 0, std::memory_order_relaxed);
    const uint32_t untilTick = MsUntilIdleTick(now);
    const WaitResult woke = WaitForWorkOrDue(
        host.serverThread, leftToApplication > 0 ? kNoSocket : transportState.receiveSocket,
        leftToApplication > 0 && leftToApplication < untilTick ? leftToApplication : untilTick,
        [&host] { return RingHasMessages(host.hostOutgoing) || RingHasMessages(host.serverRequests); });
    drain = leftToApplication > 0 ? MsLeftToApplication(lease, RealClockMs()) == 0
                                  : WakeNeedsDrain(woke, drainFull);
  }
  // The rings live exactly as long as the thread.
  DestroyThreadRings(host.hostIncoming, host.hostOutgoing);
  DestroyRing(host.serverRequests);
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
  // Once the session closes, what still waits stays and goes with the ring.
  while (!StopRequested(s.host.serverThread) && PopMessage(buffer, &length, s.host.hostOutgoing, &address)) {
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
  // The join log's line a second, under its own lock only.
  TellUnwrittenJoinLogEntries();
  host.lastIdleTick = now;
}

uint32_t MsUntilIdleTick(uint32_t now) {
  return MsUntilTick(State().host.lastIdleTick, now, kIdleTickIntervalMs);
}

uint32_t StartServerThread() {
  HostBlock& host = State().host;
  host.applicationMayRead = ReceiveBufferHoldsBursts();
  host.applicationReadAt.store(0, std::memory_order_relaxed);
  host.applicationReads.store(0, std::memory_order_relaxed);
  host.socketLeftToApplication.store(false, std::memory_order_relaxed);
  CreateRing(host.serverRequests);
  if (host.serverRequests.slots == nullptr) return TARN_ERR_OUT_OF_MEMORY;
  const uint32_t started = StartThreadWithRings(host.serverThread, ServerThreadMain, transportState.waker,
                                                host.hostIncoming, host.hostOutgoing);
  if (started != TARN_OK) DestroyRing(host.serverRequests);
  return started;
}

void StopServerThread() {
  // Its sends stop waiting for room at once, so that it ends within a slice
  // of such a wait; the closing call lifts the limit.
  LimitRoomWaits(RealClockMs());
  StopLibraryThread(State().host.serverThread);
}

}  // namespace tarn
