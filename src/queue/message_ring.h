// MessageRing: a bounded first-in, first-out queue of whole messages with a
// 32-bit tag each, between one reading thread and one writing side.
#pragma once

#include <atomic>
#include <cstdint>

namespace tarn {

// A frame's worth of messages: a host serviced once per 16-ms frame takes
// what hundreds of clients send in it, and a client's burst of a thousand
// sends between two polls waits whole.
constexpr uint32_t kRingCapacity = 4096;
// One slot always stays free, so that a full ring differs from an empty one.
constexpr uint32_t kRingSlotCount = kRingCapacity + 1;
// A slot keeps its buffer for the next message when it held a message of up
// to this many bytes, so that a steady stream allocates nothing; a larger
// buffer goes back on pop.
constexpr uint32_t kRingRetainedBytes = 2048;
// What the free slots of one ring keep at most, all together: beyond it a
// popped message's buffer goes back too, so that a ring that once held a
// burst of long messages keeps no more than this once they are read.
constexpr uint32_t kRingRetainedTotal = 1u << 20;

// A slot record fills a cache line of its own. Its length, nonzero from
// the push that fills it until the pop that empties it, is what the reader
// looks at to find a message: the reader never reads the writer's cursor,
// so that a reader waiting on an empty ring and the writer filling the next
// slot do not fight over one line for every message.
struct alignas(64) RingSlot {
  std::atomic<uint32_t> length;  // 0 while the slot is free
  uint32_t tag;
  uint8_t* bytes;     // the slot's buffer, or null
  uint32_t capacity;  // bytes allocated at bytes
};

// A zero-initialised ring (no slots, cursors 0) counts as never created;
// every ring starts so (static storage or value-initialised). Each cursor
// sits on a cache line of its own; the writing side reloads the reader's
// cursor only when its own copy says the ring is full.
struct MessageRing {
  RingSlot* slots;
  // What the trace calls the ring ("hostIncoming", ...); set by its owner.
  const char* name;
  alignas(64) std::atomic<uint32_t> readPos{0};  // advanced by the reader only
  // Reader only: bytes of the buffers that pops have left in free slots,
  // counted up, and its last load of reusedBytes. keptBytes - reusedBytes is
  // what the free slots keep; a stale reusedBytes only makes the reader keep
  // less, so it reloads it only when the bound would stop it keeping.
  uint32_t keptBytes = 0;
  uint32_t readerSeenReusedBytes = 0;
  alignas(64) std::atomic<uint32_t> writePos{0};  // advanced by the writing side only
  // Bytes of kept buffers that pushes have taken up again (or replaced),
  // counted up by the writing side only; the reader loads it relaxed.
  std::atomic<uint32_t> reusedBytes{0};
  uint32_t writerSeenReadPos = 0;  // the writing side's last load of readPos
};

// Allocates the kRingSlotCount empty slots and sets both cursors to 0. A ring that still
// has slots is destroyed first. When the slots cannot be allocated the ring
// stays without slots: every push onto it is dropped and every pop finds it
// empty.
void CreateRing(MessageRing& ring);

// Releases every message still waiting, every slot's buffer and the slots. A
// ring without slots (never created, or destroyed already) is left as it is.
void DestroyRing(MessageRing& ring);

// Reading side, while no push runs: how many messages wait.
uint32_t RingMessageCount(MessageRing& ring);

// Puts the record back into its never-created form (no slots, cursors 0)
// without releasing anything: for clearing a block whose rings their thread
// has already destroyed.
void ForgetRing(MessageRing& ring);

// Writing side. Queues a copy of length bytes with tag, in the slot's own
// buffer when it is large enough. Dropped without notice when length is 0,
// when kRingCapacity messages wait, when the ring has no slots, or when a larger buffer
// cannot be allocated. Returns whether the message was queued (callers of the
// interface ignore it; it lets a benchmark wait for room).
bool PushMessage(const uint8_t* bytes, uint32_t length, MessageRing& ring, uint32_t tag);

// Reading side. Takes the oldest message out into buffer, which must have
// room for the longest message ever pushed into this ring, and gives its
// length and (when outTag is not null) its tag. Returns false and writes
// nothing when no message waits.
bool PopMessage(uint8_t* buffer, uint32_t* outLength, MessageRing& ring, uint32_t* outTag);

// The two looks at a ring without taking or adding a message, one for each
// side. Each is sure in the answer that only the other side can change, and
// may be stale in the other: asked while neither side moves (the reader held
// by a lock that it pops under), RingHasMessages is !RingDrained.

// Reading side. Whether the next PopMessage finds a message: true stays true
// until the reader pops; false may be stale by a push since. It looks at the
// reader's own slot, never at the writer's cursor. For a reader that looks
// for work before it sleeps. On the writing side only while the reader pops
// nothing: a pop under way could hide the messages behind it.
bool RingHasMessages(MessageRing& ring);

// Writing side. Whether the reader has popped every message pushed so far:
// true stays true until this side pushes again; false may be stale by the
// reader's pops since. For a sender that may send at once only when nothing
// it queued still waits.
bool RingDrained(MessageRing& ring);

}  // namespace tarn
