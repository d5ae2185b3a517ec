#include "queue/message_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace tarn {
namespace {

class RingTest : public ::testing::Test {
 protected:
  void SetUp() override { CreateRing(ring); }
  void TearDown() override { DestroyRing(ring); }

  // A message of length bytes whose every byte derives from seed.
  static std::vector<uint8_t> Message(uint32_t seed, uint32_t length) {
    std::vector<uint8_t> m(length);
    for (uint32_t i = 0; i < length; ++i) m[i] = static_cast<uint8_t>(seed * 31 + i);
    return m;
  }

  void Push(uint32_t seed, uint32_t length, uint32_t tag) {
    const auto m = Message(seed, length);
    PushMessage(m.data(), length, ring, tag);
  }

  void ExpectPop(uint32_t seed, uint32_t length, uint32_t tag) {
    uint32_t gotLength = 0;
    uint32_t gotTag = 0;
    ASSERT_TRUE(PopMessage(buffer, &gotLength, ring, &gotTag)) << "seed " << seed;
    ASSERT_EQ(gotLength, length) << "seed " << seed;
    EXPECT_EQ(gotTag, tag) << "seed " << seed;
    const auto m = Message(seed, length);
    EXPECT_EQ(std::memcmp(buffer, m.data(), length), 0) << "seed " << seed;
  }

  void ExpectEmpty() {
    uint32_t length = 0;
    EXPECT_FALSE(PopMessage(buffer, &length, ring, nullptr));
  }

  MessageRing ring{};
  uint8_t buffer[1024] = {};
};

TEST_F(RingTest, KeepsOrderLengthsAndTagsAcrossTheLastSlot) {
  // Move both cursors to 6 slots before the last, then queue 20 messages so
  // that they run over the last slot on to slot 14.
  for (uint32_t i = 0; i < kRingSlotCount - 6; ++i) {
    Push(i, 1 + i % 7, i);
    ExpectPop(i, 1 + i % 7, i);
  }
  for (uint32_t i = 0; i < 20; ++i) Push(1000 + i, 1 + (i * 37) % 700, 0xABCD0000u + i);
  for (uint32_t i = 0; i < 20; ++i) ExpectPop(1000 + i, 1 + (i * 37) % 700, 0xABCD0000u + i);
  ExpectEmpty();
  EXPECT_EQ(ring.readPos.load(), 14u);
  EXPECT_EQ(ring.writePos.load(), 14u);
}

TEST_F(RingTest, HoldsAtMostItsCapacity) {
  static_assert(kRingCapacity >= 4096, "a frame's worth of messages");
  for (uint32_t i = 0; i < kRingCapacity; ++i) EXPECT_TRUE(PushMessage(Message(i, 3).data(), 3, ring, i));
  EXPECT_FALSE(PushMessage(Message(999, 3).data(), 3, ring, 999));  // dropped: the ring is full
  ExpectPop(0, 3, 0);
  Push(kRingCapacity, 5, kRingCapacity);  // room again after one pop
  for (uint32_t i = 1; i < kRingCapacity; ++i) ExpectPop(i, 3, i);
  ExpectPop(kRingCapacity, 5, kRingCapacity);
  ExpectEmpty();
}

TEST_F(RingTest, PushOfLengthZeroQueuesNothing) {
  const uint8_t byte = 7;
  PushMessage(&byte, 0, ring, 1);
  EXPECT_EQ(ring.writePos.load(), 0u);
  ExpectEmpty();
}

TEST_F(RingTest, PopOnEmptyRingWritesNothing) {
  std::memset(buffer, 0x5A, sizeof buffer);
  uint32_t length = 0xDEADBEEF;
  uint32_t tag = 0xFEEDFACE;
  EXPECT_FALSE(PopMessage(buffer, &length, ring, &tag));
  EXPECT_EQ(length, 0xDEADBEEFu);
  EXPECT_EQ(tag, 0xFEEDFACEu);
  for (uint8_t b : buffer) ASSERT_EQ(b, 0x5A);

  // Also once the ring has been used and emptied again.
  Push(1, 10, 1);
  ExpectPop(1, 10, 1);
  std::memset(buffer, 0x5A, sizeof buffer);
  EXPECT_FALSE(PopMessage(buffer, &length, ring, &tag));
  EXPECT_EQ(length, 0xDEADBEEFu);
  EXPECT_EQ(tag, 0xFEEDFACEu);
  for (uint8_t b : buffer) ASSERT_EQ(b, 0x5A);
}

TEST_F(RingTest, HasMessagesTellsWhatAPopWouldFindWithoutTakingIt) {
  EXPECT_FALSE(RingHasMessages(ring));
  Push(1, 5, 1);
  Push(2, 6, 2);
  EXPECT_TRUE(RingHasMessages(ring));
  EXPECT_TRUE(RingHasMessages(ring));
  ExpectPop(1, 5, 1);
  EXPECT_TRUE(RingHasMessages(ring));
  ExpectPop(2, 6, 2);
  EXPECT_FALSE(RingHasMessages(ring));
  static MessageRing never;  // never created
  EXPECT_FALSE(RingHasMessages(never));
}

TEST_F(RingTest, PopWithoutTagOutputTakesTheMessage) {
  Push(4, 9, 77);
  uint32_t length = 0;
  ASSERT_TRUE(PopMessage(buffer, &length, ring, nullptr));
  EXPECT_EQ(length, 9u);
  ExpectEmpty();
}

TEST_F(RingTest, DestroyReleasesWaitingMessagesAndRepeatsSafely) {
  for (uint32_t i = 0; i < 100; ++i) Push(i, 64 + i, i);
  DestroyRing(ring);  // the leak check of the asan build proves the release
  EXPECT_EQ(ring.slots, nullptr);
  EXPECT_EQ(ring.readPos.load(), 0u);
  EXPECT_EQ(ring.writePos.load(), 0u);
  DestroyRing(ring);
  ExpectEmpty();
  Push(1, 4, 1);  // a destroyed ring takes nothing
  ExpectEmpty();
}

TEST(Ring, NeverCreatedRingDropsPushesAndDestroysToNothing) {
  static MessageRing ring;  // zero-initialised like LibraryState
  uint8_t byte = 1;
  uint32_t length = 0;
  PushMessage(&byte, 1, ring, 0);
  EXPECT_FALSE(PopMessage(&byte, &length, ring, nullptr));
  DestroyRing(ring);
  DestroyRing(ring);
  EXPECT_EQ(ring.slots, nullptr);
}

TEST(Ring, CreatingAgainReleasesTheOldSlots) {
  MessageRing ring{};
  CreateRing(ring);
  uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  PushMessage(bytes, 8, ring, 1);
  CreateRing(ring);
  uint32_t length = 0;
  EXPECT_FALSE(PopMessage(bytes, &length, ring, nullptr));
  DestroyRing(ring);
}

TEST_F(RingTest, SlotsKeepTheirBuffersForTheNextLap) {
  // One lap of 100-byte messages gives every slot a buffer, all of them
  // within what a ring keeps.
  static_assert(kRingSlotCount * 128 <= kRingRetainedTotal);
  for (uint32_t i = 0; i < kRingSlotCount; ++i) {
    Push(i, 100, i);
    ExpectPop(i, 100, i);
  }
  uint8_t* kept[kRingSlotCount];
  for (uint32_t i = 0; i < kRingSlotCount; ++i) kept[i] = ring.slots[i].bytes;

  // Laps of shorter and equal messages reuse those buffers: nothing allocated.
  for (uint32_t lap = 0; lap < 4; ++lap) {
    for (uint32_t i = 0; i < 200; ++i) {
      const uint32_t length = 1 + (i * 53 + lap * 7) % 100;
      Push(lap * 1000 + i, length, i);
      ExpectPop(lap * 1000 + i, length, i);
    }
  }
  for (uint32_t i = 0; i < kRingSlotCount; ++i) EXPECT_EQ(ring.slots[i].bytes, kept[i]) << i;
}

// The free slots' buffers, all together.
uint64_t KeptBytes(const MessageRing& ring) {
  uint64_t kept = 0;
  for (uint32_t i = 0; i < kRingSlotCount; ++i) {
    if (ring.slots[i].length.load() == 0) kept += ring.slots[i].capacity;
  }
  return kept;
}

TEST_F(RingTest, AReadBurstOfLongMessagesLeavesNoMoreThanTheRingKeeps) {
  std::vector<uint8_t> big(kRingRetainedBytes);
  for (uint32_t lap = 0; lap < 3; ++lap) {
    // A full ring of messages that each slot alone would keep.
    for (uint32_t i = 0; i < kRingCapacity; ++i) {
      const auto m = Message(i + lap, kRingRetainedBytes);
      ASSERT_TRUE(PushMessage(m.data(), kRingRetainedBytes, ring, i)) << i;
    }
    for (uint32_t i = 0; i < kRingCapacity; ++i) {
      uint32_t length = 0;
      ASSERT_TRUE(PopMessage(big.data(), &length, ring, nullptr)) << i;
      ASSERT_EQ(length, kRingRetainedBytes);
      ASSERT_EQ(std::memcmp(big.data(), Message(i + lap, kRingRetainedBytes).data(), length), 0) << i;
    }
    EXPECT_LE(KeptBytes(ring), kRingRetainedTotal) << lap;
    EXPECT_GE(KeptBytes(ring), kRingRetainedTotal - kRingRetainedBytes) << lap;
  }
  // Short messages after the burst still come out whole.
  for (uint32_t i = 0; i < 50; ++i) Push(i, 1 + i, i);
  for (uint32_t i = 0; i < 50; ++i) ExpectPop(i, 1 + i, i);
}

TEST_F(RingTest, GrowsASlotForALongerMessageAndReleasesOversizedBuffersOnPop) {
  uint8_t big[4096];
  struct Case {
    uint32_t length;
    bool keptAfterPop;
  };
  // Slot 0 each time round: a short message, a longer one, one at the bound,
  // two above it (released on pop), then a short one again.
  const Case cases[] = {{10, true}, {900, true}, {kRingRetainedBytes, true},
                        {kRingRetainedBytes + 1, false}, {4000, false}, {3, true}};
  for (const Case& c : cases) {
    // Come round to slot 0 again with one-byte messages, which fit any buffer.
    do {
      Push(1, 1, 1);
      ExpectPop(1, 1, 1);
    } while (ring.writePos.load() != 0);
    const auto m = Message(c.length, c.length);
    PushMessage(m.data(), c.length, ring, 5);
    EXPECT_GE(ring.slots[0].capacity, c.length);
    uint32_t length = 0;
    ASSERT_TRUE(PopMessage(big, &length, ring, nullptr));
    ASSERT_EQ(length, c.length);
    EXPECT_EQ(std::memcmp(big, m.data(), length), 0) << c.length;
    EXPECT_EQ(ring.slots[0].bytes != nullptr, c.keptAfterPop) << c.length;
    EXPECT_LE(ring.slots[0].capacity, kRingRetainedBytes + 64) << c.length;
  }
}

#if defined(__SANITIZE_THREAD__)
constexpr uint32_t kStressMessages = 100000;
#elif defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kStressMessages = 300000;
#else
constexpr uint32_t kStressMessages = 1000000;
#endif

constexpr uint32_t kStressRoom = kRingRetainedBytes + 512;

// Lengths that grow from 8 bytes to well past what a slot keeps and shrink
// again, with a scatter on top, so that the slots grow, are reused and are
// released while both sides run.
uint32_t StressLength(uint32_t seq) {
  const uint32_t phase = seq % 4096;
  const uint32_t ramp = phase < 2048 ? phase : 4095 - phase;
  return 8 + ramp + (seq * 2654435761u >> 24) % 300;
}

uint32_t Checksum(const uint8_t* p, uint32_t n) {
  uint32_t sum = 2166136261u;
  for (uint32_t i = 0; i < n; ++i) sum = (sum ^ p[i]) * 16777619u;
  return sum;
}

void StoreLE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t LoadLE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

TEST(RingStress, OneWriterOneReaderGetEveryMessageWholeAndInOrder) {
  MessageRing ring{};
  CreateRing(ring);

  // Set when the reader gives up, so that a writer waiting for room ends too.
  std::atomic<bool> stop{false};
  std::thread writer([&ring, &stop] {
    std::vector<uint8_t> storage(kStressRoom);
    uint8_t* msg = storage.data();
    for (uint32_t seq = 0; seq < kStressMessages; ++seq) {
      const uint32_t n = StressLength(seq);
      StoreLE(msg, seq);
      for (uint32_t i = 8; i < n; ++i) msg[i] = static_cast<uint8_t>(seq + i * 7);
      StoreLE(msg + 4, Checksum(msg + 8, n - 8));
      // The ring drops a push when it is full, so try again until it fits.
      while (!PushMessage(msg, n, ring, seq ^ 0x5A5A5A5Au)) {
        if (stop.load(std::memory_order_relaxed)) return;
        std::this_thread::yield();
      }
    }
  });

  std::vector<uint8_t> received(kStressRoom);
  uint8_t* buffer = received.data();
  uint32_t expected = 0;
  uint32_t failures = 0;
  // A lost message would leave the reader waiting for ever; a long quiet
  // spell ends the test instead.
  auto lastProgress = std::chrono::steady_clock::now();
  while (expected < kStressMessages && failures < 10) {
    uint32_t length = 0;
    uint32_t tag = 0;
    // Every other message is looked for first, as a reader does before it
    // sleeps: a message seen waiting must then pop.
    const bool seen = expected % 2 == 0 && RingHasMessages(ring);
    if (!PopMessage(buffer, &length, ring, &tag)) {
      if (seen) {
        ADD_FAILURE() << "message " << expected << " was seen waiting but did not pop";
        ++failures;
      }
      if (std::chrono::steady_clock::now() - lastProgress > std::chrono::seconds(30)) break;
      std::this_thread::yield();
      continue;
    }
    lastProgress = std::chrono::steady_clock::now();
    const uint32_t seq = LoadLE(buffer);
    const bool whole = length == StressLength(expected) && seq == expected &&
                       tag == (expected ^ 0x5A5A5A5Au) &&
                       LoadLE(buffer + 4) == Checksum(buffer + 8, length - 8);
    if (!whole) {
      ADD_FAILURE() << "message " << expected << ": seq " << seq << ", length " << length;
      ++failures;
    }
    ++expected;
  }
  stop.store(true, std::memory_order_relaxed);
  writer.join();
  EXPECT_EQ(expected, kStressMessages);
  if (expected == kStressMessages) {
    uint32_t length = 0;
    EXPECT_FALSE(PopMessage(buffer, &length, ring, nullptr));
  }
  DestroyRing(ring);
}

}  // namespace
}  // namespace tarn
