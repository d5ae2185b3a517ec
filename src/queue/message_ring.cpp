// The message ring: each side publishes its cursor with a release store after
// its slot work and reads the other side's cursor with an acquire load before
// it touches a slot, so a slot (and its buffer) is never in the hands of both
// sides. Free slots belong to the writing side, waiting ones to the reader.
#include "queue/message_ring.h"

#include <cstring>
#include <new>

namespace tarn {

namespace {

constexpr uint32_t Next(uint32_t pos) { return (pos + 1) % kRingSlotCount; }

// The length and the tag in front of the message in a slot's buffer.
constexpr uint32_t kSlotHeaderBytes = 8;
constexpr uint32_t kSmallestBuffer = 64;
// Buffers start on a cache line, so that a short message fills as few lines
// as it can.
constexpr std::align_val_t kBufferAlignment{64};

// The largest buffer a slot keeps: room for the longest message it keeps.
constexpr uint32_t kLargestKeptBuffer = kRingRetainedBytes + kSlotHeaderBytes;

// Buffers that may be kept grow in powers of two up to the largest kept, so
// that messages of slowly growing length do not reallocate on every lap;
// longer ones are exact.
uint64_t BufferSizeFor(uint32_t length) {
  const uint64_t needed = uint64_t{length} + kSlotHeaderBytes;
  if (needed > kLargestKeptBuffer) return needed;
  uint64_t size = kSmallestBuffer;
  while (size < needed) size *= 2;
  return size < kLargestKeptBuffer ? size : kLargestKeptBuffer;
}

void ReleaseBuffer(RingSlot& slot) {
  if (slot.bytes != nullptr) ::operator delete[](slot.bytes, kBufferAlignment);
  slot.bytes = nullptr;
  slot.capacity = 0;
}

bool Full(uint32_t w, uint32_t r) { return (w - r) % kRingSlotCount == kRingCapacity; }

}  // namespace

void CreateRing(MessageRing& ring) {
  DestroyRing(ring);
  ring.slots = new (std::nothrow) RingSlot[kRingSlotCount]();
  ring.readPos.store(0, std::memory_order_relaxed);
  ring.writePos.store(0, std::memory_order_relaxed);
  ring.readerSeenWritePos = 0;
  ring.writerSeenReadPos = 0;
}

void DestroyRing(MessageRing& ring) {
  if (ring.slots == nullptr) return;
  for (uint32_t i = 0; i < kRingSlotCount; ++i) ReleaseBuffer(ring.slots[i]);
  delete[] ring.slots;
  ForgetRing(ring);
}

bool PushMessage(const uint8_t* bytes, uint32_t length, MessageRing& ring, uint32_t tag) {
  if (length == 0 || ring.slots == nullptr) return false;
  // Only the writing side moves writePos and its copy of readPos; two writers
  // are ordered by the lock they push under.
  const uint32_t w = ring.writePos.load(std::memory_order_relaxed);
  if (Full(w, ring.writerSeenReadPos)) {
    ring.writerSeenReadPos = ring.readPos.load(std::memory_order_acquire);
    if (Full(w, ring.writerSeenReadPos)) return false;
  }

  RingSlot& slot = ring.slots[w];
  if (uint64_t{slot.capacity} < uint64_t{length} + kSlotHeaderBytes) {
    const uint64_t size = BufferSizeFor(length);
    if (size > UINT32_MAX) return false;
    void* grown = ::operator new[](static_cast<size_t>(size), kBufferAlignment, std::nothrow);
    if (grown == nullptr) return false;  // nothing published: the reader never sees the slot
    ReleaseBuffer(slot);
    slot.bytes = static_cast<uint8_t*>(grown);
    slot.capacity = static_cast<uint32_t>(size);
  }
  std::memcpy(slot.bytes, &length, 4);
  std::memcpy(slot.bytes + 4, &tag, 4);
  std::memcpy(slot.bytes + kSlotHeaderBytes, bytes, length);
  ring.writePos.store(Next(w), std::memory_order_release);
  return true;
}

bool PopMessage(uint8_t* buffer, uint32_t* outLength, MessageRing& ring, uint32_t* outTag) {
  if (ring.slots == nullptr) return false;
  const uint32_t r = ring.readPos.load(std::memory_order_relaxed);
  if (r == ring.readerSeenWritePos) {
    ring.readerSeenWritePos = ring.writePos.load(std::memory_order_acquire);
    if (r == ring.readerSeenWritePos) return false;
  }

  RingSlot& slot = ring.slots[r];
  uint32_t length = 0;
  std::memcpy(&length, slot.bytes, 4);
  if (outTag != nullptr) std::memcpy(outTag, slot.bytes + 4, 4);
  *outLength = length;
  std::memcpy(buffer, slot.bytes + kSlotHeaderBytes, length);
  if (slot.capacity > kLargestKeptBuffer) ReleaseBuffer(slot);
  ring.readPos.store(Next(r), std::memory_order_release);
  return true;
}

bool RingHasMessages(MessageRing& ring) {
  if (ring.slots == nullptr) return false;
  const uint32_t r = ring.readPos.load(std::memory_order_relaxed);
  if (r != ring.readerSeenWritePos) return true;
  ring.readerSeenWritePos = ring.writePos.load(std::memory_order_acquire);
  return r != ring.readerSeenWritePos;
}

void ForgetRing(MessageRing& ring) {
  ring.slots = nullptr;
  ring.readPos.store(0, std::memory_order_relaxed);
  ring.writePos.store(0, std::memory_order_relaxed);
  ring.readerSeenWritePos = 0;
  ring.writerSeenReadPos = 0;
}

}  // namespace tarn
