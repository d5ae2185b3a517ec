// The batch buffers, the queueing of built frames and the batched send.
#include "transport/batched_send.h"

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

uint8_t* NextFrameBuffer(SendBatch& batch) {
  return batch.storage + size_t{batch.frameRoom} * batch.queued;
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

// The trace lines of a batch that has gone, each with its own result.
void TraceBatch(const SendBatch& batch) {
  uint32_t datagram = 0;
  for (uint32_t i = 0; i < batch.queued; ++i) {
    const BatchedFrame& entry = batch.frames[i];
    uint32_t result = entry.frame.result;
    if (entry.frame.bytes != nullptr) result = batch.datagrams[datagram++].result;
    if (entry.frame.traced) {
      TraceFrameSent(entry.address, transportState.destinationPort, FrameFormName(entry.frame.form),
                     entry.head, entry.length, result);
    }
  }
}

}  // namespace

bool CreateSendBatch(SendBatch& batch) {
  DestroySendBatch(batch);
  const uint32_t room = FrameRoom();
  if (room == 0) return false;
  batch.storage = new (std::nothrow) uint8_t[size_t{room} * kSendBatchSize];
  if (batch.storage == nullptr) return false;
  batch.frameRoom = room;
  return true;
}

void DestroySendBatch(SendBatch& batch) {
  delete[] batch.storage;
  batch.storage = nullptr;
  batch.frameRoom = 0;
  batch.queued = 0;
  batch.datagramCount = 0;
}

SendBatch& EndpointSendBatch() {
  static SendBatch batch;
  return batch;
}

void QueuePlainFrame(SendBatch& batch, const uint8_t* data, int32_t size, uint32_t address) {
  if (!HasRoom(batch)) {
    SendQueuedFrames(batch);  // what was queued leaves first
    SendPlainFrame(data, size, address);
    return;
  }
  const BuiltFrame frame = BuildPlainFrame(NextFrameBuffer(batch), data, size, address);
  Queue(batch, frame, data, static_cast<uint32_t>(size), address);
}

void QueueCompressedOrPlain(SendBatch& batch, const uint8_t* message, uint32_t length,
                            uint32_t address, uint32_t serverCompression) {
  if (!HasRoom(batch)) {
    SendQueuedFrames(batch);  // what was queued leaves first
    SendCompressedOrPlain(message, length, address, serverCompression);
    return;
  }
  const BuiltFrame frame =
      BuildCompressedOrPlain(NextFrameBuffer(batch), message, length, address, serverCompression);
  Queue(batch, frame, message, length, address);
}

void SendQueuedFrames(SendBatch& batch) {
  if (batch.queued == 0) return;
  // SendDatagrams goes on after a datagram that fails, as one send per
  // datagram does, and gives each its own result.
  if (batch.datagramCount > 0) {
    SendDatagrams(transportState.sendSocket, batch.datagrams, batch.datagramCount, RoomWaitLimited);
    for (uint32_t i = 0; i < batch.datagramCount; ++i) {
      if (batch.datagrams[i].result == kSocketErrorWouldBlock) batch.roomRanOut = true;
    }
  }
  if (Observing()) TraceBatch(batch);
  batch.queued = 0;
  batch.datagramCount = 0;
}

}  // namespace tarn
