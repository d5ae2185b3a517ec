// MessageRing: a bounded first-in, first-out queue of whole messages with a
// 32-bit tag each, between one reading thread and one writing side.
#pragma once

#include <atomic>
#include <cstdint>

namespace tarn {

constexpr uint32_t kRingSlotCount = 256;
// One slot always stays free, so that a full ring differs from an empty one.
constexpr uint32_t kRingCapacity = kRingSlotCount - 1;

struct RingSlot {
  uint8_t* bytes;  // owned copy of the message, or null outside the waiting range
  uint32_t byteCount;
  uint32_t tag;
};

// A zero-initialised ring (no slots, both cursors 0) counts as never created;
// every ring starts so (static storage or value-initialised). The cursors sit
// on cache lines of their own, so that the two sides do not slow each other
// down by writing to one line.
struct MessageRing {
  RingSlot* slots;
  alignas(64) std::atomic<uint32_t> readPos;   // advanced by the reader only
  alignas(64) std::atomic<uint32_t> writePos;  // advanced by the writing side only
  // What the trace calls the ring ("hostIncoming", ...); set by its owner.
  const char* name;
};

// Allocates the 256 empty slots and sets both cursors to 0. A ring that still
// has slots is destroyed first. When the slots cannot be allocated the ring
// stays without slots: every push onto it is dropped and every pop finds it
// empty.
void CreateRing(MessageRing& ring);

// Releases every message still waiting and the slots. A ring without slots
// (never created, or destroyed already) is left as it is.
void DestroyRing(MessageRing& ring);

// Puts the record back into its never-created form (no slots, cursors 0)
// without releasing anything: for clearing a block whose rings their thread
// has already destroyed.
void ForgetRing(MessageRing& ring);

// Writing side. Queues an owned copy of length bytes with tag. Dropped
// without notice when length is 0, when 255 messages wait, when the ring has
// no slots, or when the copy cannot be allocated.
void PushMessage(const uint8_t* bytes, uint32_t length, MessageRing& ring, uint32_t tag);

// Reading side. Takes the oldest message out into buffer, which must have
// room for the longest message ever pushed into this ring, and gives its
// length and (when outTag is not null) its tag. Returns false and writes
// nothing when no message waits.
bool PopMessage(uint8_t* buffer, uint32_t* outLength, MessageRing& ring, uint32_t* outTag);

}  // namespace tarn
