// The batched drain against the one-at-a-time drain on the same datagrams:
// every rule per datagram (filter, sizes, check value, compression flag) and
// the order of handling must come out the same.
#include "transport/batched_drain.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/byte_order.h"
#include "support/library_endpoints.h"
#include "support/test_peer.h"
#include "transport/filter.h"
#include "transport/frame_drain.h"

namespace tarn {
namespace {

using test::Bytes;

// The drains' room for a body: smaller than some bodies below, so that the
// size check against the caller's room shows in both.
constexpr uint32_t kRoom = 700;
// Datagrams per mixture: few enough for the receive buffer to hold them all.
constexpr uint32_t kMixture = 54;

struct Accepted {
  uint32_t sender;
  Bytes body;
  bool operator==(const Accepted&) const = default;
};

Bytes Body(uint32_t seed, size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed * 7 + i * 13 + 1);
  return b;
}

class BatchedDrainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.IsOpen());
    endpoints = std::make_unique<test::LibraryEndpoints>(peer.Port());
    ASSERT_EQ(endpoints->OpenResult(), 0u);
    ASSERT_TRUE(CreateReceiveBatch(batch));
    // One of the two peers is filtered, where loopback addresses are distinct.
    if (test::TestPeer::DistinctLoopbackAddresses()) {
      filtered = std::make_unique<test::TestPeer>(3);
      const FilterEntry entry{NetToHost32(test::LoopbackAddress(3)), 1};
      InstallFilter(&entry, 1);
    }
  }
  void TearDown() override {
    ClearFilter();
    DestroyReceiveBatch(batch);
    filtered.reset();
    endpoints.reset();
  }

  // A mixture of accepted and rejected datagrams; seed varies the bodies.
  void SendMixture(uint32_t seed) {
    const uint16_t to = endpoints->ReceivePort();
    for (uint32_t i = 0; i < kMixture; ++i) {
      const Bytes body = Body(seed + i, 1 + (i * 41) % 600);
      switch (i % 9) {
        case 0: peer.Send(body, to); break;
        case 1: peer.SendExtended(body, false, to); break;
        case 2: peer.SendExtended(body, true, to); break;  // compression off: rejected
        case 3: {  // one bit of the body flipped: the check value fails
          Bytes frame = test::BuildPlainFrame(body);
          frame.back() ^= 0x10;
          peer.SendRaw(frame, to);
          break;
        }
        case 4: peer.SendRaw(Bytes(i % 4), to); break;  // shorter than a header, or empty
        case 5: peer.Send(Body(seed + i, kRoom + 1 + i), to); break;  // longer than the room
        case 6: {  // an extended header claiming more bytes than came
          Bytes frame = test::BuildExtendedFrame(body, false);
          frame[9] = 0xFF;
          peer.SendRaw(frame, to);
          break;
        }
        case 7:
          if (filtered) filtered->Send(body, to);
          else peer.Send(body, to);
          break;
        default: peer.Send(Body(seed + i, 32), to); break;  // exactly the folded bytes
      }
    }
    // Loopback delivers at once; give the last ones a moment.
    const uint32_t start = RealClockMs();
    while (PendingBytes() == 0 && RealClockMs() - start < 2000) SleepMs(1);
    SleepMs(30);
  }

  std::vector<Accepted> DrainOneAtATime() {
    std::vector<Accepted> out;
    DrainReceivedFrames(buffer.data(), kRoom, kDrainBatch, [&](const uint8_t* b, uint32_t n, uint32_t sender) {
      out.push_back({sender, Bytes(b, b + n)});
    });
    return out;
  }

  std::vector<Accepted> DrainBatched(uint32_t most, uint32_t* read = nullptr) {
    std::vector<Accepted> out;
    const uint32_t n = DrainReceivedFramesInBatches(
        batch, buffer.data(), kRoom, most,
        [&](const uint8_t* b, uint32_t length, uint32_t sender) {
          out.push_back({sender, Bytes(b, b + length)});
        });
    if (read != nullptr) *read = n;
    return out;
  }

  test::TestPeer peer{2};
  std::unique_ptr<test::TestPeer> filtered;
  std::unique_ptr<test::LibraryEndpoints> endpoints;
  ReceiveBatch batch;
  // The compressed path may read 65536 bytes of the buffer.
  std::vector<uint8_t> buffer = std::vector<uint8_t>(65536 + 16);
};

TEST_F(BatchedDrainTest, AcceptsAndRejectsExactlyWhatTheSingleDrainDoesInTheSameOrder) {
  SendMixture(1);
  const std::vector<Accepted> single = DrainOneAtATime();
  // The mixture holds both kinds: plain, extended and 32-byte frames are
  // accepted (and the filtered peer's where it shares 127.0.0.1), the rest
  // rejected.
  ASSERT_GE(single.size(), kMixture / 3);
  ASSERT_LT(single.size(), kMixture);
  for (const Accepted& a : single) EXPECT_EQ(a.sender, peer.SourceAddress());

  SendMixture(1);
  uint32_t read = 0;
  EXPECT_EQ(DrainBatched(1000, &read), single);
  EXPECT_EQ(read, kMixture);
}

TEST_F(BatchedDrainTest, ReadsNoMoreThanItsBoundAndLeavesTheRestWaiting) {
  SendMixture(2);
  const std::vector<Accepted> single = DrainOneAtATime();
  SendMixture(2);
  uint32_t read = 0;
  std::vector<Accepted> batched = DrainBatched(40, &read);
  EXPECT_EQ(read, 40u);
  EXPECT_GT(PendingBytes(), 0u);
  const std::vector<Accepted> rest = DrainBatched(1000, &read);
  EXPECT_EQ(read, kMixture - 40);
  batched.insert(batched.end(), rest.begin(), rest.end());
  EXPECT_EQ(batched, single);
}

TEST(BatchedDrain, ABatchWithoutBuffersOrEndpointsReadsNothing) {
  ReceiveBatch batch;
  EXPECT_FALSE(CreateReceiveBatch(batch));  // no endpoints open
  EXPECT_EQ(batch.storage, nullptr);
  EXPECT_EQ(ReadReceiveBatch(batch, kReceiveBatchSize), 0u);
  uint8_t buffer[16];
  EXPECT_EQ(DrainReceivedFramesInBatches(batch, buffer, 16, 100, [](const uint8_t*, uint32_t, uint32_t) {
              ADD_FAILURE();
            }),
            0u);
  DestroyReceiveBatch(batch);
}

}  // namespace
}  // namespace tarn
