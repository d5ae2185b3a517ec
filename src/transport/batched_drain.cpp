// The batch buffers of the batched drain and the batched read into them.
#include "transport/batched_drain.h"

#include <new>

#include "transport/transport_state.h"

namespace tarn {

bool CreateReceiveBatch(ReceiveBatch& batch) {
  DestroyReceiveBatch(batch);
  const uint32_t room = transportState.packetBufferSize;
  if (room == 0) return false;
  batch.storage = new (std::nothrow) uint8_t[size_t{room} * kReceiveBatchSize];
  if (batch.storage == nullptr) return false;
  batch.datagramRoom = room;
  return true;
}

ReceiveBatch& EndpointReceiveBatch() {
  static ReceiveBatch batch;
  return batch;
}

void DestroyReceiveBatch(ReceiveBatch& batch) {
  delete[] batch.storage;
  batch.storage = nullptr;
  batch.datagramRoom = 0;
}

uint32_t ReadReceiveBatch(ReceiveBatch& batch, uint32_t count) {
  const TransportState& t = transportState;
  if (batch.storage == nullptr || t.packetBuffer == nullptr || t.receiveSocket == kNoSocket) return 0;
  if (count > kReceiveBatchSize) count = kReceiveBatchSize;
  // The datagrams are read with the room the one-at-a-time receive gives
  // them, so that the same ones come out too big.
  const uint32_t room = batch.datagramRoom < t.packetBufferSize ? batch.datagramRoom : t.packetBufferSize;
  for (uint32_t i = 0; i < count; ++i) {
    batch.entries[i].buffer = batch.storage + size_t{batch.datagramRoom} * i;
    batch.entries[i].room = static_cast<int32_t>(room);
  }
  return ReceiveDatagrams(t.receiveSocket, batch.entries, count);
}

}  // namespace tarn
