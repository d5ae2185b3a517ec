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

// The buffers of one batch: kSendBatchSize frames of up to FrameRoom() bytes
// each. Pages the system gives out on first touch stay untouched beyond the
// frames' lengths. Used by one thread at a time, as packetBuffer is.
struct SendBatch {
  uint8_t* storage = nullptr;
  uint32_t frameRoom = 0;
  uint32_t queued = 0;
  uint32_t datagramCount = 0;
  BatchedFrame frames[kSendBatchSize] = {};
  // The datagrams of the queued frames that have one, in the frames' order.
  OutgoingDatagram datagrams[kSendBatchSize] = {};
  // Set when a datagram sent found no room in time; cleared by the flush
  // that looks at it.
  bool roomRanOut = false;
};

// Allocates the buffers for the open endpoints' FrameRoom(). False when they
// cannot be allocated (the batch then stays without buffers).
bool CreateSendBatch(SendBatch& batch);

// Releases the buffers; a batch without them is left as it is. Whatever was
// queued and not sent is forgotten.
void DestroySendBatch(SendBatch& batch);

// The batch of the open endpoints, made and released with them.
SendBatch& EndpointSendBatch();

// Builds the frame that SendPlainFrame would send into the batch, and sends
// the batch once it is full. A batch without buffers sends the frame at once
// with SendPlainFrame: slower, not different.
void QueuePlainFrame(SendBatch& batch, const uint8_t* data, int32_t size, uint32_t address);

// The same for the frame that SendCompressedOrPlain would send.
void QueueCompressedOrPlain(SendBatch& batch, const uint8_t* message, uint32_t length,
                            uint32_t address, uint32_t serverCompression);

// Sends the queued frames in their order with one SendDatagrams, each with
// the result that a send of its own would give it, traces each as its
// sender would, in order, and empties the batch. Nothing queued: nothing.
// Queued data: once a session closes, their sends no longer wait for room
// (RoomWaitLimited), and one that found none sets roomRanOut.
void SendQueuedFrames(SendBatch& batch);

}  // namespace tarn
