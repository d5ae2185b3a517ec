// The lease's arithmetic and its record.
#include "messaging/socket_lease.h"

#include "platform/clock.h"
#include "platform/socket.h"
#include "transport/endpoints.h"
#include "transport/transport_state.h"

namespace tarn {

bool CountApplicationReads(Link& link, uint32_t datagrams, uint32_t bytes) {
  // The application is the only writer of its counts: a load and a store.
  const uint32_t reads = link.applicationReads.load(std::memory_order_relaxed) + datagrams;
  const uint32_t allBytes = link.applicationBytes.load(std::memory_order_relaxed) + bytes + datagrams * kDatagramCost;
  link.applicationCalls.store(link.applicationCalls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  link.applicationReads.store(reads, std::memory_order_relaxed);
  link.applicationBytes.store(allBytes, std::memory_order_relaxed);
  return reads - link.readsSeen.load(std::memory_order_relaxed) > 2 * kLeaseDatagrams ||
         allBytes - link.bytesSeen.load(std::memory_order_relaxed) > link.receiveRoom / 2;
}

void NoteThreadReads(Link& link, uint32_t datagrams, uint32_t bytes) {
  link.threadReads += datagrams;
  link.threadBytes += bytes + datagrams * kDatagramCost;
}

uint32_t StampNow() {
  const uint32_t now = RealClockMs();
  return now != 0 ? now : 1;
}

// A reading of applicationReadAt for which every lease is over.
uint32_t LongAgo() {
  const uint32_t then = RealClockMs() - kLongestLeaseMs - 1;
  return then != 0 ? then : 1;
}

bool ReceiveBufferHoldsBursts() {
  int32_t granted = 0;
  return GetSocketBufferSize(transportState.receiveSocket, SocketBuffer::kReceive, &granted) == 0 &&
         granted >= kBurstSocketBufferSize;
}

void BeginLease(Link& link) {
  // One reading of the granted buffer gives both.
  int32_t granted = 0;
  const bool sized = GetSocketBufferSize(transportState.receiveSocket, SocketBuffer::kReceive, &granted) == 0;
  link.applicationMayRead = sized && granted >= kBurstSocketBufferSize;
  link.receiveRoom = sized && granted > 0 ? static_cast<uint32_t>(granted) : 0;
  link.threadReads = 0;
  link.threadBytes = 0;
  link.applicationReadAt.store(0, std::memory_order_relaxed);
  link.applicationReads.store(0, std::memory_order_relaxed);
  link.applicationBytes.store(0, std::memory_order_relaxed);
  link.readsSeen.store(0, std::memory_order_relaxed);
  link.bytesSeen.store(0, std::memory_order_relaxed);
  link.applicationCalls.store(0, std::memory_order_relaxed);
  link.applicationWaiting.store(false, std::memory_order_relaxed);
  link.socketLeftToApplication.store(false, std::memory_order_relaxed);
}

uint32_t MsLeftToApplication(Link& link, ApplicationLease& lease, uint32_t now) {
  const uint32_t elapsed = now - lease.lookedAt;
  const bool waiting = link.applicationWaiting.load(std::memory_order_relaxed);
  if (elapsed >= kShortestLeaseMs) {
    const uint32_t reads = link.applicationReads.load(std::memory_order_relaxed);
    const uint32_t bytes = link.applicationBytes.load(std::memory_order_relaxed);
    const uint32_t calls = link.applicationCalls.load(std::memory_order_relaxed);
    const uint32_t read = reads - lease.readsThen + link.threadReads;
    const uint32_t readBytes = bytes - lease.bytesThen + link.threadBytes;
    link.threadReads = 0;
    link.threadBytes = 0;
    if (calls == lease.callsThen && !waiting) {
      // It neither read nor waited: it has stopped, and the socket is taken
      // back at once.
      lease.leaseMs = 0;
    } else {
      // The time in which about kLeaseDatagrams come at the rate that they
      // just came, and in which half the socket's buffer fills at that rate.
      uint64_t ms = read == 0 ? kLongestLeaseMs : uint64_t{elapsed} * kLeaseDatagrams / read;
      if (readBytes != 0) {
        const uint64_t byRoom = uint64_t{elapsed} * (link.receiveRoom / 2) / readBytes;
        if (byRoom < ms) ms = byRoom;
      }
      lease.leaseMs = ms < kShortestLeaseMs  ? kShortestLeaseMs
                      : ms > kLongestLeaseMs ? kLongestLeaseMs
                                             : static_cast<uint32_t>(ms);
    }
    lease.lookedAt = now;
    lease.readsThen = reads;
    lease.bytesThen = bytes;
    link.readsSeen.store(reads, std::memory_order_relaxed);
    link.bytesSeen.store(bytes, std::memory_order_relaxed);
    lease.callsThen = calls;
  }
  if (lease.leaseMs == 0) return 0;
  // A waiting application reads as soon as a datagram comes.
  if (waiting) return lease.leaseMs;
  const uint32_t readAt = link.applicationReadAt.load(std::memory_order_relaxed);
  if (readAt == 0) return 0;
  const uint32_t since = now - readAt;
  return since < lease.leaseMs ? lease.leaseMs - since : 0;
}

}  // namespace tarn
