// The limit on answers that need no joined session: the token bucket of one
// address, the hashed table of addresses, the budget shared by all, and the
// handlers' answers under forged floods from one address or hundreds, beside
// legitimate clients and a crowd.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "host/find_challenge.h"
#include "host/epoch_challenge.h"
#include "host/stranger_answers.h"
#include "hosted_session.h"
#include "platform/byte_order.h"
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

TEST(StrangerBucket, AnAddressKeepsItsBucketWhileHundredsOfOthersComeAndGo) {
  static StrangerTable table{};
  ClearStrangerTable(table);
  // An empty bucket for the first address (a token takes 100 ms to come
  // back), then 1,500 other addresses in turn, as many as the shared budget
  // lets through at once: the first address finds its bucket still empty.
  const uint32_t first = MakeAddress(10, 0, 0, 1);
  EXPECT_EQ(Taken(table, first, 0, 100), kStrangerAnswerBurst);
  for (uint32_t i = 1; i <= 1500; ++i) {
    ASSERT_TRUE(TakeStrangerAnswer(table, CrowdAddress(1, i), 2));
  }
  EXPECT_FALSE(TakeStrangerAnswer(table, first, 3));
}

TEST(AddressBudget, AnAddressNewToAFullSetStartsWithASmallBurst) {
  // The per-address table alone: far more addresses than it holds, each
  // emptying its bucket, so that every set is full of buckets not refilled.
  static StrangerBucket table[kBudgetTableLength];
  std::memset(table, 0, sizeof table);
  auto taken = [](uint32_t address, uint32_t now) {
    StrangerBucket& bucket =
        BudgetOf(table, address, now, kStrangerAnswersPerSecond, kStrangerAnswerBurst, [](const StrangerBucket&) {});
    uint32_t n = 0;
    while (TakeToken(bucket, now, kStrangerAnswersPerSecond, kStrangerAnswerBurst)) ++n;
    return n;
  };
  for (uint32_t i = 1; i <= 8 * kBudgetTableLength; ++i) {
    ASSERT_GE(taken(CrowdAddress(2, i), 0), kNewcomerBurst);
  }
  EXPECT_EQ(taken(MakeAddress(10, 3, 0, 1), 1), kNewcomerBurst);
  EXPECT_EQ(taken(MakeAddress(10, 3, 0, 2), 1), kNewcomerBurst);
  // A bucket refilled to its burst tells no more than a new one: once the
  // others have refilled, a newcomer takes the place of one and a full burst.
  const uint32_t refilled = 1000 * kStrangerAnswerBurst / kStrangerAnswersPerSecond;
  EXPECT_EQ(taken(MakeAddress(10, 3, 0, 3), refilled), kStrangerAnswerBurst);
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
  // A tarn client's find from address: the request, its challenge and the
  // echo; the answer to the echo, empty when none or when no challenge came.
  Bytes Find(uint32_t address) {
    const Bytes challenge = Answer(FindRequest(), address);
    if (TypeOf(challenge) != MSG_FIND_CHALLENGE || challenge.size() > kFindRequestLength) return {};
    return Answer(FindEcho(LoadU64(&challenge[4])), address);
  }
  static Bytes FindRequest(uint64_t nonce = 0x5EED5EED5EED5EEDull) {
    Bytes m(kFindRequestLength);
    m.resize(BuildFind(m.data(), static_cast<uint32_t>(m.size()), MSG_FIND_REQUEST, 0, nonce));
    return m;
  }
  static Bytes FindEcho(uint64_t value, const uint8_t* guid = kAppGuid) {
    Bytes m(kFindEchoLength);
    m.resize(BuildFindEcho(m.data(), static_cast<uint32_t>(m.size()), value, guid));
    return m;
  }
};

// The i-th of 5,000 forged sources in the benchmarking range 198.18.0.0/15.
uint32_t ForgedSource(uint32_t i) {
  i %= 5000;
  return MakeAddress(198, static_cast<uint8_t>(18 + (i >> 16)), static_cast<uint8_t>(i >> 8),
                     static_cast<uint8_t>(i));
}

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
  // limit is not heard; its join gets a challenge, no bigger, and no entry.
  EXPECT_EQ(AnswersTo(LeaveRequest(), kForged, 1) + AnswersTo(CreateRequest("x"), kForged, 1), 0u);
  const Bytes challenge = Answer(JoinRequest(), kForged);
  EXPECT_EQ(TypeOf(challenge), MSG_CHALLENGE);
  EXPECT_EQ(challenge.size(), kChallengeLength);
  EXPECT_EQ(Client(kForged).inUse, 0u);
  gTestClockMs += 1000;
  EXPECT_EQ(U16At(Answer(JoinRequest(), kForged), 4), kJoinAccepted);
}


// Forged enumerations and wrong-password joins in a client's name spend its
// address's limit; its own join is then challenged, and once it has echoed,
// heard past that limit, while the flood in its name goes on.
TEST_F(StrangerAnswers, ForgedRequestsInAClientsNameDoNotKeepItsJoinUnheard) {
  HostCaptured(8, "secret");
  auto flood = [&](uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      gTestClockMs += 1;
      AnswersTo(i % 2 == 0 ? EnumRequest() : JoinRequest("wrong"), kForged, 1);
    }
  };
  flood(1000);
  // The tarn client's join, as its join thread makes it: the challenge is
  // echoed, and the request goes again at once.
  const Bytes challenge = Answer(JoinRequest("secret"), kForged);
  ASSERT_EQ(TypeOf(challenge), MSG_CHALLENGE);
  EXPECT_TRUE(Deliver(ChallengeEcho(LoadU64(&challenge[4])), kForged).empty());
  flood(50);
  const Bytes reply = Answer(JoinRequest("secret"), kForged);
  EXPECT_EQ(TypeOf(reply), MSG_JOIN_REPLY);
  EXPECT_EQ(U16At(reply, 4), kJoinAccepted);
  EXPECT_EQ(Client(kForged).inUse, 1u);
  // A forged echo lets nobody past the limit.
  EXPECT_TRUE(Deliver(ChallengeEcho(LoadU64(&challenge[4]) ^ 1), kLister).empty());
  flood(0);
  for (uint32_t i = 0; i < 100; ++i) AnswersTo(EnumRequest(), kLister, 1);
  EXPECT_EQ(TypeOf(Answer(JoinRequest("secret"), kLister)), MSG_CHALLENGE);
}

TEST_F(StrangerAnswers, AJoinedAddressIsLimitedLikeAnyOther) {
  HostCaptured(8);
  // One forged join in a victim's name made it a joined client.
  ASSERT_EQ(U16At(Answer(JoinRequest(), kJoined), 4), kJoinAccepted);
  uint32_t answers = 0;
  for (uint32_t i = 0; i < 500; ++i) {
    gTestClockMs += 2;
    answers += AnswersTo(EnumRequest(), kJoined, 1);
  }
  EXPECT_LE(answers, kStrangerAnswerBurst + kStrangerAnswersPerSecond);
  EXPECT_GE(answers, kStrangerAnswerBurst);
  // Its data are never limited.
  EXPECT_EQ(Client(kJoined).inUse, 1u);
}

TEST_F(StrangerAnswers, ManyAddressesGetTheirOwnAllowanceAndAllTogetherTheSharedOne) {
  HostCaptured(8);
  // 300 addresses asking 40 times a second each for 3 seconds.
  constexpr uint32_t kAddresses = 300;
  constexpr uint32_t kSeconds = 3;
  std::vector<uint32_t> answers(kAddresses, 0);
  for (uint32_t ms = 0; ms < kSeconds * 1000; ms += 25) {
    gTestClockMs += 25;
    for (uint32_t i = 0; i < kAddresses; ++i) {
      answers[i] += AnswersTo(EnumRequest(), CrowdAddress(4, i), 1);
    }
  }
  uint32_t total = 0;
  for (uint32_t i = 0; i < kAddresses; ++i) {
    EXPECT_LE(answers[i], kStrangerAnswerBurst + kSeconds * kStrangerAnswersPerSecond) << i;
    total += answers[i];
  }
  EXPECT_LE(total, kAllStrangerAnswerBurst + kSeconds * kAllStrangerAnswersPerSecond);
  EXPECT_GE(total, kAllStrangerAnswerBurst + (kSeconds - 1) * kAllStrangerAnswersPerSecond);
}

TEST_F(StrangerAnswers, JoinRepliesSpendNothingOfTheEnumerationAnswersButABoundOfTheirOwn) {
  HostCaptured(8, "secret");
  // Within one millisecond, more wrong-password joins from as many addresses
  // than strangers' enumerations may have answers a second: each is refused.
  constexpr uint32_t kJoins = kAllStrangerAnswerBurst + 500;
  uint32_t refused = 0;
  for (uint32_t i = 0; i < kJoins; ++i) {
    refused += U16At(Answer(JoinRequest("wrong"), CrowdAddress(6, i)), 6) == kJoinReasonPassword ? 1 : 0;
  }
  EXPECT_EQ(refused, kJoins);
  // The enumeration answers are all still there.
  uint32_t listed = 0;
  for (uint32_t i = 0; i < kAllStrangerAnswerBurst; ++i) {
    listed += TypeOf(Answer(EnumRequest(), CrowdAddress(7, i))) == MSG_SESSION_INFO ? 1 : 0;
  }
  EXPECT_EQ(listed, kAllStrangerAnswerBurst);
  // The joins' own bound holds them at its rate, however many addresses.
  gTestClockMs += 1000;
  uint32_t answered = 0;
  for (uint32_t i = 0; i < 2 * kAllJoinAnswerBurst; ++i) {
    answered += AnswersTo(JoinRequest("wrong"), CrowdAddress(8, i), 1);
  }
  EXPECT_EQ(answered, kAllJoinAnswerBurst);
}

TEST_F(StrangerAnswers, AForgedFloodLeavesATarnClientsFindAnsweredAndItsJoinAccepted) {
  HostCaptured(8, "secret");
  const uint32_t client = kLister;
  const uint32_t plainPeer = LoopbackAddress(13);  // speaks only the original wire
  // 20,000 a second of forged enumerations and wrong-password joins, half
  // and half, from 5,000 sources, for three seconds; the client finds once
  // a second, and a peer of the original wire enumerates as often.
  uint32_t next = 0;
  uint32_t found = 0;
  uint32_t plainAnswers = 0;
  for (uint32_t second = 0; second < 3; ++second) {
    for (uint32_t ms = 0; ms < 1000; ++ms) {
      gTestClockMs += 1;
      for (uint32_t i = 0; i < 10; ++i, ++next) {
        Deliver(EnumRequest(), ForgedSource(next));
        Deliver(JoinRequest("wrong"), ForgedSource(next));
      }
      if (ms == 500) {
        const Bytes info = Find(client);
        found += TypeOf(info) == MSG_SESSION_INFO && info.size() == kSessionInfoLength ? 1 : 0;
        for (const SentFrame& f : Deliver(EnumRequest(), plainPeer)) {
          // What the original wire knows, as before, when the budget leaves any.
          EXPECT_EQ(TypeOf(f.bytes), MSG_SESSION_INFO);
          ++plainAnswers;
        }
      }
    }
  }
  EXPECT_EQ(found, 3u);
  EXPECT_LT(plainAnswers, 3u) << "the flood holds the answers that strangers share";
  EXPECT_EQ(U16At(Answer(JoinRequest("secret"), client), 4), kJoinAccepted);
}

TEST_F(StrangerAnswers, AFindEchoIsAnsweredOnlyWithTheValueGivenToItsAddressLately) {
  HostCaptured(8);
  const uint32_t client = kLister;
  const Bytes challenge = Answer(FindRequest(), client);
  ASSERT_EQ(TypeOf(challenge), MSG_FIND_CHALLENGE);
  ASSERT_EQ(challenge.size(), kFindChallengeLength);
  const uint64_t value = LoadU64(&challenge[4]);
  // The host keeps nothing for it: the same address is given the same value
  // within an epoch, another address another, and each request's nonce
  // comes back with it.
  EXPECT_EQ(Answer(FindRequest(), client), challenge);
  EXPECT_EQ(LoadU64(&challenge[12]), 0x5EED5EED5EED5EEDull);
  const Bytes renewed = Answer(FindRequest(0x0102030405060708ull), client);
  ASSERT_EQ(renewed.size(), kFindChallengeLength);
  EXPECT_EQ(LoadU64(&renewed[4]), value);
  EXPECT_EQ(LoadU64(&renewed[12]), 0x0102030405060708ull);
  const Bytes otherChallenge = Answer(FindRequest(), kForged);
  ASSERT_EQ(TypeOf(otherChallenge), MSG_FIND_CHALLENGE);
  EXPECT_NE(LoadU64(&otherChallenge[4]), value);

  struct Case {
    const char* what;
    Bytes echo;
    uint32_t from;
  } const forged[] = {
      {"a wrong value", FindEcho(value ^ 1), client},
      {"from another address", FindEcho(value), kForged},
      {"for another application", FindEcho(value, kOtherGuid), client},
  };
  for (const Case& c : forged) EXPECT_TRUE(Deliver(c.echo, c.from).empty()) << c.what;
  // Still taken a little over two epochs on; not after three.
  const uint32_t epochMs = 1u << kChallengeEpochShift;
  gTestClockMs += (kChallengeEpochsTaken - 1) * epochMs;
  EXPECT_EQ(TypeOf(Answer(FindEcho(value), client)), MSG_SESSION_INFO);
  gTestClockMs += epochMs;
  EXPECT_TRUE(Deliver(FindEcho(value), client).empty()) << "a stale value";
  EXPECT_EQ(TypeOf(Find(client)), MSG_SESSION_INFO) << "a fresh one";
}

TEST_F(StrangerAnswers, FindAnswersHaveABoundPerAddressThatForgedEchoesDoNotSpend) {
  HostCaptured(8);
  const uint32_t client = kLister;
  // Forged echoes in the client's name first: nothing is answered, nothing spent.
  for (uint64_t guess = 1; guess <= 1000; ++guess) ASSERT_TRUE(Deliver(FindEcho(guess), client).empty());
  const uint64_t value = LoadU64(&Answer(FindRequest(), client)[4]);
  // An on-path peer that echoes all it sees, 1,000 times in a second.
  uint32_t answers = 0;
  for (uint32_t ms = 0; ms < 1000; ++ms) {
    answers += AnswersTo(FindEcho(value), client, 1);
    gTestClockMs += ms % 2;  // stays within the value's epochs
  }
  EXPECT_GE(answers, kFindAnswerBurst);
  EXPECT_LE(answers, kFindAnswerBurst + kFindAnswersPerSecond);
  // Its bound is its own: another address's find is answered.
  EXPECT_EQ(TypeOf(Find(kForged)), MSG_SESSION_INFO);

  // Challenges go to every address, within one bound for all of them.
  gTestClockMs += 1000;
  uint32_t challenges = 0;
  for (uint32_t i = 0; i < kFindChallengeBurst + 1000; ++i) challenges += AnswersTo(FindRequest(), ForgedSource(i), 1);
  EXPECT_EQ(challenges, kFindChallengeBurst);
}

TEST_F(StrangerAnswers, ACrowdJoiningWithinOneSecondIsAnswered) {
  constexpr uint32_t kCrowd = 250;
  HostCaptured(kCrowd + 1);
  // Each client enumerates, joins and creates its player, twice as often as
  // a client asks, the crowd spread over one second.
  for (uint32_t i = 0; i < kCrowd; ++i) {
    gTestClockMs += 1000 / kCrowd;
    const uint32_t address = CrowdAddress(5, i);
    for (int twice = 0; twice < 2; ++twice) {
      ASSERT_EQ(TypeOf(Answer(EnumRequest(), address)), MSG_SESSION_INFO) << i;
      ASSERT_EQ(U16At(Answer(JoinRequest(), address), 4), kJoinAccepted) << i;
      ASSERT_EQ(U32At(Answer(CreateRequest("crowd"), address), 4), kRequestDone) << i;
    }
  }
}

}  // namespace
}  // namespace tarn::test
