// The host's two frame senders, and the application's send to a client.
#include "host/host_send.h"

#include <atomic>
#include <mutex>

#include "host/host_tables.h"
#include "messaging/link.h"
#include "protocol/message_build.h"
#include "state/library_state.h"
#include "transport/frames.h"
#include "transport/send_at_once.h"

namespace tarn {

namespace {
std::atomic<HostFrameSink> frameSink{nullptr};

bool Diverted(const uint8_t* bytes, uint32_t length, uint32_t address) {
  HostFrameSink sink = frameSink.load(std::memory_order_acquire);
  if (sink == nullptr) return false;
  sink(bytes, length, address);
  return true;
}
uint32_t Compression() {
  // Read for every message, so that a change of the setting applies from the
  // next one.
  return State().settings.serverCompression.load(std::memory_order_acquire);
}

// The frame that FlushHostOutgoing would send for the message, sent at once
// from the application thread; or the sink's, when one is set.
uint32_t SendHostMessageAtOnce(const uint8_t* message, uint32_t length, uint32_t address) {
  if (Diverted(message, length, address)) return 0;
  return SendCompressedOrPlainAtOnce(message, length, address, Compression());
}

}  // namespace

void SetHostFrameSinkForTesting(HostFrameSink sink) {
  frameSink.store(sink, std::memory_order_release);
}

uint32_t SendHostFrame(const uint8_t* bytes, uint32_t length, uint32_t address) {
  if (Diverted(bytes, length, address)) return 0;
  return SendPlainFrame(bytes, static_cast<int32_t>(length), address);
}

uint32_t SendHostFrameWithPlainCheck(const uint8_t* bytes, uint32_t length, uint32_t address) {
  if (Diverted(bytes, length, address)) return 0;
  return SendFrameWithPlainCheck(bytes, static_cast<int32_t>(length), address);
}

void QueueHostMessage(SendBatch& batch, const uint8_t* bytes, uint32_t length, uint32_t address) {
  if (Diverted(bytes, length, address)) return;
  QueueCompressedOrPlain(batch, bytes, length, address, Compression());
}

uint32_t SendToClient(const uint8_t* data, uint32_t size, PlayerId to) {
  LibraryState& s = State();
  // Built on the application thread in its own buffer; the network buffer
  // belongs to the ServerThread.
  const uint32_t length = BuildData(s.buffers.applicationBuffer, kBufferSize, data, size);
  uint32_t address = 0;
  {
    // The lookup and the reading of the client's address under one holding,
    // so that the ServerThread cannot drop the client in between. The send
    // goes after it: the host lock is never held around a system call of the
    // application thread.
    std::lock_guard<std::mutex> hold(s.host.lock);
    const PlayerRecord* player = FindPlayer(to);
    if (player == nullptr || player->client == nullptr) return TARN_ERR_NO_SUCH_PLAYER;
    address = player->client->address;
  }
  SendOrQueue(s.host.link, s.buffers.applicationBuffer, length, address, SendHostMessageAtOnce);
  return TARN_OK;
}

}  // namespace tarn
