// The message ring: the writer fills a free slot and publishes it with a
// release store of its length; the reader takes it after an acquire load of
// that length, then marks it free and hands it back with a release store of
// readPos, which the writer loads with acquire before it reuses the slot. So
// a slot (and its buffer) is never in the hands of both sides: free slots
// belong to the writing side, filled ones to the reader.
#include "queue/message_ring.h"

#include <cstring>
#include <new>

#include "diagnostics/trace.h"

namespace tarn {

namespace {

constexpr uint32_t Next(uint32_t pos) { return pos + 1 == kRingSlotCount ? 0 : pos + 1; }

constexpr uint32_t kSmallestBuffer = 64;
// Buffers start on a cache line, so that a short message fills as few lines
// as it can.
constexpr std::align_val_t kBufferAlignment{64};

// Buffers that may be kept grow in powers of two up to the largest kept, so
// that messages of slowly growing length do not reallocate on every lap;
// longer ones are exact.
uint32_t BufferSizeFor(uint32_t length) {
  if (length > kRingRetainedBytes) return length;
  uint32_t size = kSmallestBuffer;
  while (size < length) size *= 2;
  return size;
}

void ReleaseBuffer(RingSlot& slot) {
  if (slot.bytes != nullptr) ::operator delete[](slot.bytes, kBufferAlignment);
  slot.bytes = nullptr;
  slot.capacity = 0;
}

bool Full(uint32_t w, uint32_t r) { return Next(w) == r; }

// Reading side: whether a popped message's buffer may stay in its slot,
// within what the ring's free slots keep all together.
bool KeepOnPop(MessageRing& ring, const RingSlot& slot) {
  if (slot.capacity > kRingRetainedBytes) return false;
  if (ring.keptBytes - ring.readerSeenReusedBytes + slot.capacity <= kRingRetainedTotal) return true;
  ring.readerSeenReusedBytes = ring.reusedBytes.load(std::memory_order_relaxed);
  return ring.keptBytes - ring.readerSeenReusedBytes + slot.capacity <= kRingRetainedTotal;
}

}  // namespace

void CreateRing(MessageRing& ring) {
  DestroyRing(ring);
  // DestroyRing leaves a ring without slots as it is: the new slots start
  // from cursors and counts at 0 whatever the record held.
  ForgetRing(ring);
  ring.slots = new (std::nothrow) RingSlot[kRingSlotCount]();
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
    if (Full(w, ring.writerSeenReadPos)) {
      if (Observing()) TraceRingDrop(ring.name, bytes, length, tag, "ring full");
      return false;
    }
  }

  RingSlot& slot = ring.slots[w];
  // The slot is free: until its length is published the reader reads only
  // the length.
  const uint32_t kept = slot.capacity;
  if (slot.capacity < length) {
    const uint32_t size = BufferSizeFor(length);
    void* grown = ::operator new[](size, kBufferAlignment, std::nothrow);
    if (grown == nullptr) {
      // Nothing published: the reader never sees the slot.
      if (Observing()) TraceRingDrop(ring.name, bytes, length, tag, "no memory");
      return false;
    }
    ReleaseBuffer(slot);
    slot.bytes = static_cast<uint8_t*>(grown);
    slot.capacity = size;
  }
  // A kept buffer leaves the count of kept bytes, whether it is used again
  // or was replaced.
  if (kept != 0) {
    ring.reusedBytes.store(ring.reusedBytes.load(std::memory_order_relaxed) + kept,
                           std::memory_order_relaxed);
  }
  std::memcpy(slot.bytes, bytes, length);
  slot.tag = tag;
  slot.length.store(length, std::memory_order_release);
  ring.writePos.store(Next(w), std::memory_order_release);
  return true;
}

bool PopMessage(uint8_t* buffer, uint32_t* outLength, MessageRing& ring, uint32_t* outTag) {
  if (ring.slots == nullptr) return false;
  const uint32_t r = ring.readPos.load(std::memory_order_relaxed);
  RingSlot& slot = ring.slots[r];
  const uint32_t length = slot.length.load(std::memory_order_acquire);
  if (length == 0) return false;

  if (outTag != nullptr) *outTag = slot.tag;
  *outLength = length;
  std::memcpy(buffer, slot.bytes, length);
  if (KeepOnPop(ring, slot)) {
    ring.keptBytes += slot.capacity;
  } else {
    ReleaseBuffer(slot);
  }
  slot.length.store(0, std::memory_order_relaxed);
  ring.readPos.store(Next(r), std::memory_order_release);
  return true;
}

bool RingDrained(MessageRing& ring) {
  if (ring.slots == nullptr) return true;
  return ring.readPos.load(std::memory_order_acquire) == ring.writePos.load(std::memory_order_relaxed);
}

bool RingHasMessages(MessageRing& ring) {
  if (ring.slots == nullptr) return false;
  const uint32_t r = ring.readPos.load(std::memory_order_relaxed);
  return ring.slots[r].length.load(std::memory_order_acquire) != 0;
}

void ForgetRing(MessageRing& ring) {
  ring.slots = nullptr;
  ring.readPos.store(0, std::memory_order_relaxed);
  ring.writePos.store(0, std::memory_order_relaxed);
  ring.keptBytes = 0;
  ring.readerSeenReusedBytes = 0;
  ring.reusedBytes.store(0, std::memory_order_relaxed);
  ring.writerSeenReadPos = 0;
}

uint32_t RingMessageCount(MessageRing& ring) {
  if (ring.slots == nullptr) return 0;
  const uint32_t r = ring.readPos.load(std::memory_order_relaxed);
  const uint32_t w = ring.writePos.load(std::memory_order_acquire);
  return w >= r ? w - r : w + kRingSlotCount - r;
}

}  // namespace tarn
