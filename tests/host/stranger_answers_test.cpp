// The limit on answers to strangers: the token bucket of one address, the
// table of addresses, and the handlers' answers under a forged flood beside
// a legitimate enumerating client and a joined one.
#include <gtest/gtest.h>

#include <atomic>

#include "host/stranger_answers.h"
#include "hosted_session.h"
#include "support/test_clock.h"

namespace tarn::test {
namespace {

const uint32_t kForged = LoopbackAddress(10);
const uint32_t kLister = LoopbackAddress(11);
const uint32_t kJoined = LoopbackAddress(12);

uint32_t Taken(StrangerTable& table, uint32_t address, uint32_t now, uint32_t tries) {
  uint32_t taken = 0;
  for (uint32_t i = 0; i < tries; ++i) taken += TakeStrangerAnswer(table, address, now) ? 1 : 0;
  return taken;
}

TEST(StrangerBucket, BurstThenTenASecondPerAddress) {
  static StrangerTable table{};
  ClearStrangerTable(table);
  const uint32_t start = 0xFFFFF000u;  // the refill goes on across the clock wrap
  EXPECT_EQ(Taken(table, kForged, start, 100), kStrangerAnswerBurst);
  EXPECT_EQ(Taken(table, kForged, start + 50, 100), 0u);
  EXPECT_EQ(Taken(table, kForged, start + 100, 100), 1u);
  EXPECT_EQ(Taken(table, kForged, start + 1100, 100), kStrangerAnswersPerSecond);
  // Another address has its own bucket; a long silence fills a bucket, never
  // more than the burst.
  EXPECT_EQ(Taken(table, kLister, start + 1100, 100), kStrangerAnswerBurst);
  EXPECT_EQ(Taken(table, kForged, start + 3000000u, 100), kStrangerAnswerBurst);
}

TEST(StrangerBucket, TableKeepsTheRecentAddressesAndReplacesTheOldest) {
  static StrangerTable table{};
  ClearStrangerTable(table);
  // An empty bucket for the first address, remembered while the table has
  // room (a token takes 100 ms to come back).
  const uint32_t first = MakeAddress(10, 0, 0, 1);
  EXPECT_EQ(Taken(table, first, 0, 100), kStrangerAnswerBurst);
  EXPECT_FALSE(TakeStrangerAnswer(table, first, 1));
  // As many other addresses as there are entries, each used later: the last
  // of them replaces the entry unused for longest, the first address's,
  // which then starts again with a full bucket.
  for (uint32_t i = 1; i <= kStrangerTableLength; ++i) {
    ASSERT_TRUE(TakeStrangerAnswer(table, MakeAddress(10, 1, 0, 0) + (i << 24), 2));
  }
  EXPECT_TRUE(TakeStrangerAnswer(table, first, 3));
}

class StrangerAnswers : public HostedSessionTest {
 protected:
  void SetUp() override {
    HostedSessionTest::SetUp();
    UseTestClock(5000);
  }
  void TearDown() override {
    HostedSessionTest::TearDown();
    UseRealClock();
  }
  uint32_t AnswersTo(const Bytes& request, uint32_t sender, uint32_t times) {
    uint32_t answers = 0;
    for (uint32_t i = 0; i < times; ++i) {
      answers += static_cast<uint32_t>(Deliver(request, sender).size());
    }
    return answers;
  }
};

TEST_F(StrangerAnswers, ForgedFloodIsLimitedWhileOthersAreAnsweredAsUsual) {
  HostCaptured(8);
  JoinWithPlayer(kJoined, "joined");
  // Five seconds of a forged flood of 1000 requests a second from one
  // address, beside a client that enumerates once a second and a joined
  // client that repeats a request just as often as the flood.
  uint32_t forged = 0;
  uint32_t lister = 0;
  uint32_t joined = 0;
  for (uint32_t second = 0; second < 5; ++second) {
    lister += AnswersTo(EnumRequest(), kLister, 1);
    for (uint32_t ms = 0; ms < 1000; ++ms) {
      gTestClockMs += 1;
      forged += AnswersTo(EnumRequest(), kForged, 1);
      joined += AnswersTo(CreateRequest("joined"), kJoined, 1);
    }
  }
  EXPECT_LE(forged, kStrangerAnswerBurst + 5 * kStrangerAnswersPerSecond);
  EXPECT_GE(forged, kStrangerAnswerBurst + 4 * kStrangerAnswersPerSecond);
  EXPECT_EQ(lister, 5u);
  EXPECT_EQ(joined, 5000u);

  // The other answers to strangers count alike, and a stranger over its
  // limit is not heard: its join takes no entry.
  EXPECT_EQ(AnswersTo(LeaveRequest(), kForged, 1) + AnswersTo(CreateRequest("x"), kForged, 1) +
                AnswersTo(JoinRequest(), kForged, 1),
            0u);
  EXPECT_EQ(Client(kForged).inUse, 0u);
  gTestClockMs += 1000;
  EXPECT_EQ(U16At(Answer(JoinRequest(), kForged), 4), kJoinAccepted);
}

}  // namespace
}  // namespace tarn::test
