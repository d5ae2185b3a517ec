// The host's two frame senders.
#include "host/host_send.h"

#include <atomic>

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

}  // namespace tarn
