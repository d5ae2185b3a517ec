// The flush of several queued messages in batches: each message's frame built
// exactly as the one-at-a-time senders build it, into a buffer of its own,
// then the whole batch sent in order in as few system calls as the system
// allows, and each send traced with its own result, in order.
#pragma once

#include <cstdint>

#include "diagnostics/trace.h"
#include "platform/socket.h"
#include "transport/frames.h"

namespace tarn {

// Messages per batch: each batch goes in one system call where the system
// has a batched send.
inline constexpr uint32_t kSendBatchSize = 32;

// One message of a batch, and what its trace line needs once it has gone:
// the message itself may be overwritten by the next one meanwhile.
struct BatchedFrame {
  BuiltFrame frame;
  uint32_t address;
  uint32_t length;
  uint8_t head[kTracedMessageBytes];
};

// How the sends of a batch meet a send socket without room.
//
// A flush that never waits for room, under the send lock from its first pop
// to its last send: sends what the batch held, pops and queues messages
// while the batch is not blocked, sends, and notes SocketAwaitedForRoom
// before it lets the lock go. Its thread then waits (outside every lock)
// for that socket's room as well, and counts the messages still queued
// behind a blocked batch as no work, since none of them can go before the
// room comes. A send made around the batch (the application's send at once)
// first asks BatchHoldsFrames, under the same lock.
enum class RoomWait : uint8_t {
  // Each datagram waits for room as SendDatagram waits (up to
  // kSendRoomWaitMs): every flush until now, and every sender but a flush
  // that waits for room outside the locks that readers take.
  kWait,
  // No send waits: the first datagram that finds no room and every frame
  // behind it stay queued, in order, at the front of the batch, which is then
  // blocked; the next send of the batch sends them first.
  kHold,
};

// The buffers of one batch: kSendBatchSize frames of up to FrameRoom() bytes
// each. Pages the system gives out on first touch stay untouched beyond the
// frames' lengths. Used by one thread at a time, as packetBuffer is; while a
// network thread runs, under its role's send lock, which whoever queues into
// the batch, sends it or asks BatchHoldsFrames holds.
struct SendBatch {
  uint8_t* storage = nullptr;
  uint32_t frameRoom = 0;
  uint32_t queued = 0;
  uint32_t datagramCount = 0;
  BatchedFrame frames[kSendBatchSize] = {};
  // The datagrams of the queued frames that have one, in the frames' order.
  OutgoingDatagram datagrams[kSendBatchSize] = {};
  // The buffer of each queued frame, in frames' order, and the free ones
  // behind them: frames held at the front keep their buffers.
  uint8_t slots[kSendBatchSize] = {};
  // Chosen by whoever flushes through the batch; it stays through the
  // endpoints' making and releasing of the buffers.
  RoomWait roomWait = RoomWait::kWait;
  // kHold: the last send left frames queued for want of room. Cleared by the
  // send that empties the batch.
  bool blocked = false;
  // Set when a datagram sent found no room in time, and failed for good;
  // cleared by the flush that looks at it.
  bool roomRanOut = false;
};

// Allocates the buffers for the open endpoints' FrameRoom(). False when they
// cannot be allocated (the batch then stays without buffers).
bool CreateSendBatch(SendBatch& batch);

// Releases the buffers; a batch without them is left as it is. Whatever was
// queued and not sent is forgotten, without a trace line.
void DestroySendBatch(SendBatch& batch);

// The batch of the open endpoints, made and released with them.
SendBatch& EndpointSendBatch();

// Builds the frame that SendPlainFrame would send into the batch, behind
// whatever the batch holds, and sends the batch once it is full. True when
// the batch took the frame. False only for a blocked batch that is full and
// still finds no room: the frame is neither sent nor traced, and the message
// is the caller's still. A loop that pops messages for the batch pops none
// while batch.blocked, and then every call takes its frame. A batch without
// buffers sends the frame at once with SendPlainFrame, which waits for room
// as kWait does: slower, not different (behind held frames, it takes none).
bool QueuePlainFrame(SendBatch& batch, const uint8_t* data, int32_t size, uint32_t address);

// The same for the frame that SendCompressedOrPlain would send.
bool QueueCompressedOrPlain(SendBatch& batch, const uint8_t* message, uint32_t length,
                            uint32_t address, uint32_t serverCompression);

// Sends the queued frames in their order in as few system calls as the
// system allows, each with the result that a send of its own would give it,
// and traces each frame once, as its sender would, in order, when it has
// gone or failed for good. Nothing queued: nothing.
// kWait: every frame goes or fails, and the batch is empty.
// kHold: stops at the first datagram without room; the frames before it are
// traced and gone, it and every later frame stay queued, untraced, and
// blocked is set. Each send of a blocked batch starts with the held frames.
// Once a session closes (RoomWaitLimited), nothing is held and nothing
// waits, in either mode: kHold sends as SendQueuedFramesOnce does, and
// kWait's sends no longer wait (a datagram without room fails for good with
// 10035 and sets roomRanOut).
void SendQueuedFrames(SendBatch& batch);

// Sends every queued frame without waiting and holds none: each datagram is
// tried once, in order, and one that finds no room fails for good (traced
// with 10035) and sets roomRanOut; the batch is empty. A thread's last send
// of a kHold batch on its way out, so that nothing held outlives its
// session, whether or not a close limited the waits.
void SendQueuedFramesOnce(SendBatch& batch);

// Whether frames wait in the batch (held for room, or queued by a flush that
// has not sent them yet): a send made around the batch would overtake them.
// Under the lock that guards the batch.
bool BatchHoldsFrames(const SendBatch& batch);

// The socket whose room a blocked batch waits for (the endpoints' send
// socket), for the thread's wait (WaitForWorkOrDue's sendSocket); kNoSocket
// when the batch is not blocked. Under the lock that guards the batch.
SocketHandle SocketAwaitedForRoom(const SendBatch& batch);

}  // namespace tarn
