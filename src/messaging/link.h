// The steps of a role's Link (state/link_block.h) that are the same for the
// host and a client: the application's send (at once or queued), the
// network thread's flush, the application's take of a message (reading the
// socket itself where it may), its wait for one, the hand-over of what only
// the network thread may handle (the lease that decides who reads the
// socket is messaging/socket_lease.h). Each role supplies its handlers; the Link knows no role.
//
// Who owns what. The receive socket, networkBuffer and the receive batch
// belong to whoever holds the pass lock; the send batch to whoever holds the
// send lock. The network thread holds the pass lock through each pass; the
// application only tries it, before it reads the socket, so that it never
// waits for a pass. The application's own reads keep each sender's order:
// data for the application go into incoming on the calling thread; the
// first other message, and everything after it in the same read, go to the
// network thread through handed, which it handles at the start of its next
// pass, before it reads the socket again.
#pragma once

#include <cstdint>

#include "messaging/socket_lease.h"
#include "state/library_state.h"
#include "state/link_block.h"
#include "transport/frame_drain.h"
#include "transport/frames.h"

namespace tarn {

// Sends the message at once: kSocketErrorWouldBlock when it did not leave
// (and was not traced), anything else when it went or was refused for good.
using SendMessageAtOnce = uint32_t (*)(const uint8_t* message, uint32_t length, uint32_t address);

// The application's send: at once, on the calling thread, when nothing
// waits ahead of it and no flush runs (it then costs no wake-up of the
// network thread); otherwise, or when the socket has no room, into outgoing,
// and the network thread is woken to send what waits, in order.
void SendOrQueue(Link& link, const uint8_t* message, uint32_t length, uint32_t address,
                 SendMessageAtOnce send);

// A role's flush: how one message's frame is queued into the send batch,
// and when the flush stops popping (what is left waits for the next one,
// or goes with the ring when the session closes).
struct SendBatch;
using QueueMessageFrame = void (*)(SendBatch& batch, const uint8_t* message, uint32_t length,
                                   uint32_t address);
using FlushStops = bool (*)(const SendBatch& batch);

// The network thread: sends what waits in outgoing, in order, and never
// waits for room: at the first datagram the send socket has no room for,
// that frame and every later one stay held in the send batch, and
// link.roomAwaited names the socket to wait on (outside every lock) before
// the next flush, which sends the held frames first.
void FlushOutgoing(Link& link, QueueMessageFrame queue, FlushStops stops);

// Whether the network thread has flush work to wake for: messages wait in
// outgoing and no frame is held for room (while one is, nothing can go
// before the room comes, and the thread's wait waits for it instead).
bool FlushHasWork(Link& link);

// Pushes a copy of the message into incoming for the application, and wakes
// it if it waits. The caller is the ring's writer of the moment (the role
// says who: the host lock's holder, or the pass lock's on a client).
void Deliver(Link& link, const uint8_t* bytes, uint32_t length, uint32_t tag);

// A role's handling of one message that the application's own read took
// from the socket, on the calling thread: true when it was handled there
// (data delivered, or a datagram that nobody takes dropped), false when it
// must go to the network thread.
using HandleOnApplicationThread = bool (*)(const uint8_t* message, uint32_t length, uint32_t sender);

struct ApplicationRead {
  HandleOnApplicationThread handle;
  Expansion expansion;
};

// The most datagrams one call reads: one batched read. What is left waits
// for the next call that finds incoming empty, or for the network thread.
inline constexpr uint32_t kApplicationReadBatch = 32;

// tarn_GetMessage: the oldest message of incoming; when there is none,
// reads the socket once (where the application may) and then takes the
// oldest. TARN_OK, or TARN_ERR_NO_MESSAGE with nothing written.
uint32_t TakeMessage(Link& link, const ApplicationRead& read, uint8_t* buffer, uint32_t* size,
                     uint32_t* tag);

// tarn_WaitForMessage: until a message waits in incoming (TARN_OK), or
// timeoutMs (at most TARN_WAIT_LONGEST_MS) have passed on the real clock
// (TARN_ERR_NO_MESSAGE). Where the application may read the socket, it
// waits on it too and reads what comes, at most kApplicationReadBatch
// datagrams in all: after that, the network thread reads the rest and the
// wait waits for incoming alone. Holds no lock while it waits.
uint32_t WaitForMessage(Link& link, const ApplicationRead& read, uint32_t timeoutMs);

// The network thread's drain of the receive socket: DrainWaitingFrames'
// rules and result, what it read counted for the lease.
template <typename OnMessage>
uint32_t DrainOnNetworkThread(Link& link, OnMessage&& onMessage, Expansion expansion) {
  LibraryState& s = State();
  uint32_t bytes = 0;
  const uint32_t read = DrainWaitingFrames(
      s.buffers.networkBuffer, s.buffers.networkBufferSize,
      [&bytes, &onMessage](const uint8_t* message, uint32_t length, uint32_t sender) {
        bytes += length;
        onMessage(message, length, sender);
      },
      expansion);
  NoteThreadReads(link, read, bytes);
  return read;
}

// A role's handling, on its network thread, of one message that the
// application handed on.
using HandleOnNetworkThread = void (*)(const uint8_t* message, uint32_t length, uint32_t sender);

// The network thread, at the start of its pass with the pass lock held:
// handles, oldest first, what the application's reads handed on.
void HandleHanded(Link& link, uint8_t* buffer, HandleOnNetworkThread handle);

// Creates the three rings empty and starts main on the link's thread,
// waiting on waker. TARN_OK, or TARN_ERR_OUT_OF_MEMORY when a ring or the
// thread cannot be had: the rings are then released again and nothing runs.
uint32_t StartLink(Link& link, ThreadMain main, const Waker& waker, const Waker& applicationWaker);

// The network thread's last act: tries once what the send batch still
// holds (what finds no room is dropped and traced), then releases the rings
// and every message still in them. The messages that never left outgoing
// are counted as ring drops and traced in one line with their number.
void EndLink(Link& link);

}  // namespace tarn
