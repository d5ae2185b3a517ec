// The batch buffers, the queueing of built frames and the batched send.
#include "transport/batched_send.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "transport/compressor.h"
#include "transport/room_wait_limit.h"
#include "transport/transport_state.h"

namespace tarn {
namespace {

// Whether the batch can take a frame of the endpoints as they are now.
bool HasRoom(const SendBatch& batch) {
  return batch.storage != nullptr && FrameRoom() != 0 && batch.frameRoom >= FrameRoom();
}

// A free buffer for the next frame: a full batch is sent first, which in
// kHold may leave it full. False then.
bool MakeSpace(SendBatch& batch) {
  if (batch.queued == kSendBatchSize) SendQueuedFrames(batch);
  return batch.queued < kSendBatchSize;
}

uint8_t* NextFrameBuffer(SendBatch& batch) {
  return batch.storage + size_t{batch.frameRoom} * batch.slots[batch.queued];
}

void Queue(SendBatch& batch, const BuiltFrame& frame, const uint8_t* message, uint32_t length,
           uint32_t address) {
  // A refusal without a trace line leaves nothing to do.
  if (frame.bytes == nullptr && !frame.traced) return;
  BatchedFrame& entry = batch.frames[batch.queued++];
  entry.frame = frame;
  entry.address = address;
  entry.length = length;
  if (frame.traced && message != nullptr) {
    std::memcpy(entry.head, message, length < kTracedMessageBytes ? length : kTracedMessageBytes);
  }
  if (frame.bytes != nullptr) {
    batch.datagrams[batch.datagramCount++] =
        OutgoingDatagram{frame.bytes, frame.size, address, transportState.destinationPort, 0};
  }
  if (batch.queued == kSendBatchSize) SendQueuedFrames(batch);
}

// The trace lines of the first frames of a batch, which have gone or failed
// for good, each with its own result.
void TraceFrames(const SendBatch& batch, uint32_t frames) {
  uint32_t datagram = 0;
  for (uint32_t i = 0; i < frames; ++i) {
    const BatchedFrame& entry = batch.frames[i];
    uint32_t result = entry.frame.result;
    if (entry.frame.bytes != nullptr) result = batch.datagrams[datagram++].result;
    if (entry.frame.traced) {
      TraceFrameSent(entry.address, transportState.destinationPort, FrameFormName(entry.frame.form),
                     entry.head, entry.length, result);
    }
  }
}

void Empty(SendBatch& batch) {
  batch.queued = 0;
  batch.datagramCount = 0;
  batch.blocked = false;
}

// kHold before a close: what the socket takes now goes, and the rest moves
// to the front with its buffers, in order.
void SendWhileRoom(SendBatch& batch) {
  const uint32_t settled =
      SendDatagramsWhileRoom(transportState.sendSocket, batch.datagrams, batch.datagramCount);
  if (settled == batch.datagramCount) {
    if (Observing()) TraceFrames(batch, batch.queued);
    Empty(batch);
    return;
  }
  // The frame of the datagram that found no room, and everything behind it
  // (frames without a datagram included, so that the trace keeps the order).
  uint32_t gone = 0;
  for (uint32_t before = 0;; ++gone) {
    if (batch.frames[gone].frame.bytes == nullptr) continue;
    if (before == settled) break;
    ++before;
  }
  if (Observing()) TraceFrames(batch, gone);
  if (gone > 0) {
    std::rotate(batch.slots, batch.slots + gone, batch.slots + batch.queued);
    std::copy(batch.frames + gone, batch.frames + batch.queued, batch.frames);
  }
  if (settled > 0) std::copy(batch.datagrams + settled, batch.datagrams + batch.datagramCount, batch.datagrams);
  batch.queued -= gone;
  batch.datagramCount -= settled;
  batch.blocked = true;
}

}  // namespace

bool CreateSendBatch(SendBatch& batch) {
  DestroySendBatch(batch);
  const uint32_t room = FrameRoom();
  if (room == 0) return false;
  batch.storage = new (std::nothrow) uint8_t[size_t{room} * kSendBatchSize];
  if (batch.storage == nullptr) return false;
  batch.frameRoom = room;
  for (uint32_t i = 0; i < kSendBatchSize; ++i) batch.slots[i] = static_cast<uint8_t>(i);
  return true;
}

void DestroySendBatch(SendBatch& batch) {
  delete[] batch.storage;
  batch.storage = nullptr;
  batch.frameRoom = 0;
  Empty(batch);
}

SendBatch& EndpointSendBatch() {
  static SendBatch batch;
  return batch;
}

bool QueuePlainFrame(SendBatch& batch, const uint8_t* data, int32_t size, uint32_t address) {
  if (!HasRoom(batch)) {
    SendQueuedFrames(batch);  // what was queued leaves first
    if (batch.queued != 0) return false;
    SendPlainFrame(data, size, address);
    return true;
  }
  if (!MakeSpace(batch)) return false;
  const BuiltFrame frame = BuildPlainFrame(NextFrameBuffer(batch), data, size, address);
  Queue(batch, frame, data, static_cast<uint32_t>(size), address);
  return true;
}

bool QueueCompressedOrPlain(SendBatch& batch, const uint8_t* message, uint32_t length,
                            uint32_t address, uint32_t serverCompression) {
  if (!HasRoom(batch)) {
    SendQueuedFrames(batch);  // what was queued leaves first
    if (batch.queued != 0) return false;
    SendCompressedOrPlain(message, length, address, serverCompression);
    return true;
  }
  if (!MakeSpace(batch)) return false;
  const BuiltFrame frame =
      BuildCompressedOrPlain(NextFrameBuffer(batch), message, length, address, serverCompression);
  Queue(batch, frame, message, length, address);
  return true;
}

void SendQueuedFrames(SendBatch& batch) {
  if (batch.queued == 0) {
    batch.blocked = false;
    return;
  }
  if (batch.roomWait == RoomWait::kHold) {
    if (RoomWaitLimited()) {
      SendQueuedFramesOnce(batch);
    } else {
      SendWhileRoom(batch);
    }
    return;
  }
  if (batch.datagramCount > 0) {
    // SendDatagrams goes on after a datagram that fails, as one send per
    // datagram does, and gives each its own result.
    SendDatagrams(transportState.sendSocket, batch.datagrams, batch.datagramCount, RoomWaitLimited);
    for (uint32_t i = 0; i < batch.datagramCount; ++i) {
      if (batch.datagrams[i].result == kSocketErrorWouldBlock) batch.roomRanOut = true;
    }
  }
  if (Observing()) TraceFrames(batch, batch.queued);
  Empty(batch);
}

void SendQueuedFramesOnce(SendBatch& batch) {
  // Each datagram tried once: one without room fails for good with its
  // 10035, and the next is tried.
  uint32_t done = 0;
  while (done < batch.datagramCount) {
    done += SendDatagramsWhileRoom(transportState.sendSocket, batch.datagrams + done,
                                   batch.datagramCount - done);
    if (done < batch.datagramCount) {
      batch.roomRanOut = true;
      done += 1;
    }
  }
  if (Observing()) TraceFrames(batch, batch.queued);
  Empty(batch);
}

bool BatchHoldsFrames(const SendBatch& batch) { return batch.queued != 0; }

SocketHandle SocketAwaitedForRoom(const SendBatch& batch) {
  return batch.blocked ? transportState.sendSocket : kNoSocket;
}

}  // namespace tarn
