// The host application's reads of the receive socket and the hand-over of
// what only the ServerThread may handle.
#include "host/application_receive.h"

#include <mutex>

#include "host/server_handlers.h"
#include "messaging/host_exchange.h"
#include "platform/clock.h"
#include "queue/message_ring.h"
#include "state/library_state.h"
#include "threads/library_thread.h"
#include "transport/endpoints.h"
#include "transport/frame_drain.h"
#include "transport/transport_state.h"

namespace tarn {

namespace {

// Reads one batch of waiting datagrams on the calling thread, when no pass
// of the ServerThread runs and nothing it was handed still waits (what came
// after that must wait behind it). A client's data are handled here; the
// first other message, and everything after it in this read, goes to the
// ServerThread, so that the messages of every sender keep their order.
// True when anything was read.
bool ReadOnApplicationThread() {
  LibraryState& s = State();
  HostBlock& host = s.host;
  std::unique_lock<std::mutex> pass(host.passLock, std::try_to_lock);
  if (!pass.owns_lock() || RingHasMessages(host.serverRequests)) return false;
  bool handing = false;
  const uint32_t read = DrainWaitingFramesUpTo(
      s.buffers.networkBuffer, s.buffers.networkBufferSize, kApplicationReadBatch,
      [&host, &handing](const uint8_t* message, uint32_t length, uint32_t sender) {
        if (!handing) {
          std::lock_guard<std::mutex> hold(host.lock);
          if (HandleHostData(message, length, sender)) return;
        }
        handing = true;
        PushMessage(message, length, host.serverRequests, sender);
      },
      Expansion::kRefuse);
  host.applicationReads.store(host.applicationReads.load(std::memory_order_relaxed) + read,
                              std::memory_order_relaxed);
  if (read < kApplicationReadBatch) {
    const uint32_t now = RealClockMs();
    host.applicationReadAt.store(now != 0 ? now : 1, std::memory_order_relaxed);
  }
  pass.unlock();
  if (handing) WakeForQueuedWork(host.serverThread);
  return read > 0;
}

}  // namespace

bool ReceiveBufferHoldsBursts() {
  int32_t granted = 0;
  return GetSocketBufferSize(transportState.receiveSocket, SocketBuffer::kReceive, &granted) == 0 &&
         granted >= kBurstSocketBufferSize;
}

uint32_t HostTakeMessage(uint8_t* buffer, uint32_t* size, uint32_t* tag) {
  const uint32_t taken = HostGetMessage(buffer, size, tag);
  if (taken != TARN_ERR_NO_MESSAGE || !State().host.applicationMayRead || !ReadOnApplicationThread()) {
    return taken;
  }
  return HostGetMessage(buffer, size, tag);
}

bool HostMessageWaiting() {
  HostBlock& host = State().host;
  if (RingHasMessages(host.hostIncoming)) return true;
  return host.applicationMayRead && ReadOnApplicationThread() && RingHasMessages(host.hostIncoming);
}

uint32_t MsLeftToApplication(ApplicationLease& lease, uint32_t now) {
  const HostBlock& host = State().host;
  const uint32_t elapsed = now - lease.lookedAt;
  if (elapsed >= kShortestLeaseMs) {
    const uint32_t reads = host.applicationReads.load(std::memory_order_relaxed);
    const uint32_t read = reads - lease.readsThen;
    // The time in which about kLeaseDatagrams come at the rate just read.
    const uint64_t lease64 = read == 0 ? kLongestLeaseMs : uint64_t{elapsed} * kLeaseDatagrams / read;
    lease.leaseMs = lease64 < kShortestLeaseMs  ? kShortestLeaseMs
                    : lease64 > kLongestLeaseMs ? kLongestLeaseMs
                                                : static_cast<uint32_t>(lease64);
    lease.lookedAt = now;
    lease.readsThen = reads;
  }
  const uint32_t readAt = host.applicationReadAt.load(std::memory_order_relaxed);
  if (readAt == 0) return 0;
  const uint32_t since = now - readAt;
  return since < lease.leaseMs ? lease.leaseMs - since : 0;
}

void HandleHandedRequests() {
  LibraryState& s = State();
  HostBlock& host = s.host;
  uint8_t* buffer = s.buffers.networkBuffer;
  uint32_t length = 0;
  uint32_t sender = 0;
  while (PopMessage(buffer, &length, host.serverRequests, &sender)) HandleHostMessage(buffer, length, sender);
}

}  // namespace tarn
