// The role-neutral steps of a Link.
#include "messaging/link.h"

#include <mutex>

#include "diagnostics/trace.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "state/library_state.h"
#include "tarn/tarn.h"
#include "transport/batched_send.h"
#include "transport/endpoints.h"
#include "transport/frame_drain.h"
#include "transport/transport_state.h"

namespace tarn {

namespace {

// What one read of the application found.
struct ReadOutcome {
  uint32_t datagrams = 0;
  // The pass lock was held, or what was handed on still waits: the socket
  // was not read, and the network thread reads it meanwhile.
  bool busy = false;
};

// Reads one batch of waiting datagrams on the calling thread, when no pass
// of the network thread runs and nothing it was handed still waits (what
// came after that must wait behind it).
ReadOutcome ReadOnApplicationThread(Link& link, const ApplicationRead& how) {
  ReadOutcome outcome;
  std::unique_lock<std::mutex> pass(link.passLock, std::try_to_lock);
  if (!pass.owns_lock() || RingHasMessages(link.handed)) {
    outcome.busy = true;
    return outcome;
  }
  LibraryState& s = State();
  bool handing = false;
  uint32_t bytes = 0;
  const uint32_t read = DrainWaitingFramesUpTo(
      s.buffers.networkBuffer, s.buffers.networkBufferSize, kApplicationReadBatch,
      [&link, &how, &handing, &bytes](const uint8_t* message, uint32_t length, uint32_t sender) {
        bytes += length;
        if (!handing && how.handle(message, length, sender)) return;
        handing = true;
        PushMessage(message, length, link.handed, sender);
      },
      how.expansion);
  const bool outgrown = CountApplicationReads(link, read, bytes);
  if (read < kApplicationReadBatch) link.applicationReadAt.store(StampNow(), std::memory_order_relaxed);
  pass.unlock();
  if (handing || outgrown) WakeForQueuedWork(link.thread);
  outcome.datagrams = read;
  return outcome;
}

uint32_t PopIncoming(Link& link, uint8_t* buffer, uint32_t* size, uint32_t* tag) {
  return PopMessage(buffer, size, link.incoming, tag) ? TARN_OK : TARN_ERR_NO_MESSAGE;
}

}  // namespace

void SendOrQueue(Link& link, const uint8_t* message, uint32_t length, uint32_t address,
                 SendMessageAtOnce send) {
  {
    std::unique_lock<std::mutex> hold(link.sendLock, std::try_to_lock);
    if (hold.owns_lock() && RingDrained(link.outgoing) && !BatchHoldsFrames(EndpointSendBatch()) &&
        send(message, length, address) != kSocketErrorWouldBlock) {
      return;
    }
  }
  if (PushMessage(message, length, link.outgoing, address)) WakeForQueuedWork(link.thread);
}

void FlushOutgoing(Link& link, QueueMessageFrame queue, FlushStops stops) {
  if (!RingHasMessages(link.outgoing) && link.roomAwaited == kNoSocket) return;
  LibraryState& s = State();
  // From the first send to the last, so that no message sent at once by the
  // application overtakes one taken out here or held for room.
  std::lock_guard<std::mutex> hold(link.sendLock);
  SendBatch& batch = EndpointSendBatch();
  batch.roomWait = RoomWait::kHold;
  batch.roomRanOut = false;
  // What the last flush held goes first.
  SendQueuedFrames(batch);
  uint8_t* buffer = s.buffers.networkBuffer;
  uint32_t length = 0;
  uint32_t address = 0;
  // Each message's frame is built before the next pop overwrites buffer;
  // nothing is popped behind a blocked batch, so every queue takes its frame.
  while (!batch.blocked && !stops(batch) && PopMessage(buffer, &length, link.outgoing, &address)) {
    queue(batch, buffer, length, address);
  }
  SendQueuedFrames(batch);
  link.roomAwaited = SocketAwaitedForRoom(batch);
}

bool FlushHasWork(Link& link) {
  return link.roomAwaited == kNoSocket && RingHasMessages(link.outgoing);
}

void Deliver(Link& link, const uint8_t* bytes, uint32_t length, uint32_t tag) {
  if (PushMessage(bytes, length, link.incoming, tag)) NotifyQueued(link.applicationGate, link.applicationWaker);
}

uint32_t TakeMessage(Link& link, const ApplicationRead& read, uint8_t* buffer, uint32_t* size,
                     uint32_t* tag) {
  const uint32_t taken = PopIncoming(link, buffer, size, tag);
  if (taken != TARN_ERR_NO_MESSAGE || !link.applicationMayRead) return taken;
  if (ReadOnApplicationThread(link, read).datagrams == 0) return taken;
  return PopIncoming(link, buffer, size, tag);
}

uint32_t WaitForMessage(Link& link, const ApplicationRead& read, uint32_t timeoutMs) {
  if (timeoutMs > TARN_WAIT_LONGEST_MS) timeoutMs = TARN_WAIT_LONGEST_MS;
  const uint32_t start = RealClockMs();
  // The datagrams this wait may still read itself.
  uint32_t readBudget = link.applicationMayRead ? kApplicationReadBatch : 0;
  link.applicationCalls.store(link.applicationCalls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  link.applicationWaiting.store(readBudget > 0, std::memory_order_relaxed);
  uint32_t result = TARN_ERR_NO_MESSAGE;
  // The socket is read once a wait says it is readable: a datagram already
  // waiting ends the first wait at once, and an empty socket costs no read.
  bool readable = false;
  bool busy = false;
  bool looked = false;
  for (;;) {
    if (RingHasMessages(link.incoming)) {
      result = TARN_OK;
      break;
    }
    busy = false;
    if (readBudget > 0 && readable) {
      const ReadOutcome outcome = ReadOnApplicationThread(link, read);
      busy = outcome.busy;
      readBudget -= outcome.datagrams < readBudget ? outcome.datagrams : readBudget;
      if (readBudget == 0) {
        // The socket is the network thread's for the rest of this wait: it
        // learns so at once, and finds the lease over.
        link.applicationWaiting.store(false, std::memory_order_relaxed);
        link.applicationReadAt.store(LongAgo(), std::memory_order_relaxed);
        WakeForQueuedWork(link.thread);
      }
      if (RingHasMessages(link.incoming)) {
        result = TARN_OK;
        break;
      }
    }
    // Even a wait of 0 looks at the socket once, as tarn_GetMessage would.
    const uint32_t waited = RealClockMs() - start;
    if (waited >= timeoutMs && looked) break;
    uint32_t slice = waited < timeoutMs ? timeoutMs - waited : 0;
    looked = true;
    // While a pass holds the socket, a readable socket would not let this
    // wait sleep: it looks again within a millisecond.
    if (busy && slice > 1) slice = 1;
    const SocketHandle socket = readBudget > 0 && !busy ? transportState.receiveSocket : kNoSocket;
    readable = WaitForWork(socket, link.applicationWaker, link.applicationGate, slice,
                           [&link] { return RingHasMessages(link.incoming); })
                   .socketReadable ||
               busy;
  }
  // A wait that read the socket until its end leaves it as a read that
  // emptied it does; one that gave it up keeps it given up.
  if (readBudget > 0) link.applicationReadAt.store(StampNow(), std::memory_order_relaxed);
  link.applicationWaiting.store(false, std::memory_order_relaxed);
  return result;
}

void HandleHanded(Link& link, uint8_t* buffer, HandleOnNetworkThread handle) {
  uint32_t length = 0;
  uint32_t sender = 0;
  while (PopMessage(buffer, &length, link.handed, &sender)) handle(buffer, length, sender);
}

uint32_t StartLink(Link& link, ThreadMain main, const Waker& waker, const Waker& applicationWaker) {
  BeginLease(link);
  link.applicationWaker = applicationWaker;
  CreateRing(link.incoming);
  CreateRing(link.outgoing);
  CreateRing(link.handed);
  // A ring without slots would drop every message in silence: the start
  // fails instead, as one that cannot start its thread does.
  uint32_t started = TARN_ERR_OUT_OF_MEMORY;
  if (link.incoming.slots != nullptr && link.outgoing.slots != nullptr && link.handed.slots != nullptr) {
    started = StartLibraryThread(link.thread, main, waker);
  }
  if (started != TARN_OK) EndLink(link);
  return started;
}

void EndLink(Link& link) {
  // Nothing held outlives its session.
  {
    std::lock_guard<std::mutex> hold(link.sendLock);
    SendQueuedFramesOnce(EndpointSendBatch());
    link.roomAwaited = kNoSocket;
  }
  // What a closing session did not send: one line, however many.
  const uint32_t unsent = RingMessageCount(link.outgoing);
  if (unsent != 0 && Observing()) TraceUnsentAtClose(link.outgoing.name, unsent);
  DestroyRing(link.incoming);
  DestroyRing(link.outgoing);
  DestroyRing(link.handed);
}

}  // namespace tarn
