// The host's two frame senders, and the application's send to a client.
#include "host/host_send.h"

#include <atomic>
#include <mutex>

#include "host/host_tables.h"
#include "messaging/host_exchange.h"
#include "protocol/message_build.h"
#include "state/library_state.h"
#include "transport/frames.h"

namespace tarn {

namespace {
std::atomic<HostFrameSink> frameSink{nullptr};

bool Diverted(const uint8_t* bytes, uint32_t length, uint32_t address) {
  HostFrameSink sink = frameSink.load(std::memory_order_acquire);
  if (sink == nullptr) return false;
  sink(bytes, length, address);
  return true;
}
}  // namespace

void SetHostFrameSinkForTesting(HostFrameSink sink) {
  frameSink.store(sink, std::memory_order_release);
}

uint32_t SendHostFrame(const uint8_t* bytes, uint32_t length, uint32_t address) {
  if (Diverted(bytes, length, address)) return 0;
  return SendPlainFrame(bytes, static_cast<int32_t>(length), address);
}

void QueueHostMessage(SendBatch& batch, const uint8_t* bytes, uint32_t length, uint32_t address) {
  if (Diverted(bytes, length, address)) return;
  // Read for every message, so that a change of the setting applies from the
  // next one.
  const uint32_t compression = State().settings.serverCompression.load(std::memory_order_acquire);
  QueueCompressedOrPlain(batch, bytes, length, address, compression);
}

uint32_t SendToClient(const uint8_t* data, uint32_t size, PlayerId to) {
  LibraryState& s = State();
  // Built on the application thread in its own buffer; the network buffer
  // belongs to the ServerThread.
  const uint32_t length = BuildData(s.buffers.applicationBuffer, kBufferSize, data, size);
  // The lookup and the use of the client's address under one holding, so
  // that the ServerThread cannot drop the client in between.
  std::lock_guard<std::mutex> hold(s.host.lock);
  const PlayerRecord* player = FindPlayer(to);
  if (player == nullptr || player->client == nullptr) return TARN_ERR_NO_SUCH_PLAYER;
  QueueForClient(s.buffers.applicationBuffer, length, player->client->address);
  return TARN_OK;
}

}  // namespace tarn
