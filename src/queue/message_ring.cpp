// The message ring: each side publishes its cursor with a release store after
// its slot work and reads the other side's cursor with an acquire load before
// it touches a slot, so a slot is never in the hands of both sides.
#include "queue/message_ring.h"

#include <cstring>
#include <new>

#include "diagnostics/trace.h"

namespace tarn {

namespace {

constexpr uint32_t Next(uint32_t pos) { return (pos + 1) % kRingSlotCount; }

}  // namespace

void CreateRing(MessageRing& ring) {
  DestroyRing(ring);
  ring.slots = new (std::nothrow) RingSlot[kRingSlotCount]();
  ring.readPos.store(0, std::memory_order_relaxed);
  ring.writePos.store(0, std::memory_order_relaxed);
}

void DestroyRing(MessageRing& ring) {
  if (ring.slots == nullptr) return;
  for (uint32_t i = 0; i < kRingSlotCount; ++i) delete[] ring.slots[i].bytes;
  delete[] ring.slots;
  ring.slots = nullptr;
  ring.readPos.store(0, std::memory_order_relaxed);
  ring.writePos.store(0, std::memory_order_relaxed);
}

void PushMessage(const uint8_t* bytes, uint32_t length, MessageRing& ring, uint32_t tag) {
  if (length == 0 || ring.slots == nullptr) return;
  // Only the writing side moves writePos; two writers are ordered by the lock
  // they push under.
  const uint32_t w = ring.writePos.load(std::memory_order_relaxed);
  const uint32_t r = ring.readPos.load(std::memory_order_acquire);
  if ((w - r) % kRingSlotCount == kRingCapacity) {
    if (Observing()) TraceRingDrop(ring.name, bytes, length, tag, "ring full");
    return;
  }

  uint8_t* copy = new (std::nothrow) uint8_t[length];
  if (copy == nullptr) {
    // Nothing published: the reader never sees the slot.
    if (Observing()) TraceRingDrop(ring.name, bytes, length, tag, "no memory");
    return;
  }
  std::memcpy(copy, bytes, length);

  RingSlot& slot = ring.slots[w];
  slot.bytes = copy;
  slot.byteCount = length;
  slot.tag = tag;
  ring.writePos.store(Next(w), std::memory_order_release);
}

bool PopMessage(uint8_t* buffer, uint32_t* outLength, MessageRing& ring, uint32_t* outTag) {
  if (ring.slots == nullptr) return false;
  const uint32_t r = ring.readPos.load(std::memory_order_relaxed);
  const uint32_t w = ring.writePos.load(std::memory_order_acquire);
  if (r == w) return false;

  RingSlot& slot = ring.slots[r];
  if (outTag != nullptr) *outTag = slot.tag;
  *outLength = slot.byteCount;
  std::memcpy(buffer, slot.bytes, slot.byteCount);
  delete[] slot.bytes;
  slot.bytes = nullptr;
  ring.readPos.store(Next(r), std::memory_order_release);
  return true;
}

void ForgetRing(MessageRing& ring) {
  ring.slots = nullptr;
  ring.readPos.store(0, std::memory_order_relaxed);
  ring.writePos.store(0, std::memory_order_relaxed);
}

}  // namespace tarn
