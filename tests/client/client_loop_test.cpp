// The ClientThread's passes, driven one by one against a fake host: the
// request cadences and give-ups, the host's data and notices, and the
// silence watch on the tests' clock.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "client/client_requests.h"
#include "client/client_thread.h"
#include "client/client_test_fixture.h"
#include "client/client_messages.h"

namespace tarn::test {
namespace {

using ClientLoop = ClientFixture;

// Runs passes until pred holds, at most limit of them; the number run.
template <typename Pred>
uint32_t PassUntil(Pred pred, uint32_t limit) {
  // pred runs before the first pass and again after each one, so a result of 0 means that it
  // already held. A result equal to limit does not tell whether it held in the end. pred may have
  // side effects, such as draining the host's socket.
  uint32_t n = 0;
  while (!pred() && n < limit) {
    ClientPass();
    ++n;
  }
  return n;
}

// The calls under test block, so they run on another thread while the test's own thread plays the
// ClientThread. This waits for the call to raise its pending flag; passes run before that would
// not see the request and would spoil the counts. A failed ASSERT here leaves this helper, not the
// test that called it.
void WaitForFlag(const std::atomic<uint32_t>& flag) {
  // Real time, because nothing in this wait moves gTestClockMs.
  const uint32_t start = RealClockMs();
  while (flag.load() == 0 && RealClockMs() - start < 5000) SleepMs(1);
  ASSERT_NE(flag.load(), 0u);
}

// The passes on which a request went out, counted from the pass that first
// saw it pending, until it ended or limit passes ran.
std::vector<uint32_t> PassesThatSent(ClientFixture& f, const std::atomic<uint32_t>& pending,
                                     const std::atomic<uint32_t>& done, uint16_t type,
                                     uint32_t limit) {
  WaitForFlag(pending);
  std::vector<uint32_t> sentOn;
  // The host is drained after each pass, so a request is credited to the pass that sent it, and
  // two in one pass would be listed twice. The loop also stops when done is set, which happens on
  // an answer or when the request gives up.
  for (uint32_t pass = 1; pass <= limit && done.load() == 0; ++pass) {
    ClientPass();
    for (const Bytes& b : f.HostDrains()) {
      if (TypeOf(b) == type) sentOn.push_back(pass);
    }
  }
  return sentOn;
}

PlayerDesc Named(const char* name) {
  PlayerDesc d{};
  // The struct starts zeroed and the copy stops one short of the field, so a longer name is cut
  // but stays terminated.
  std::strncpy(d.name, name, sizeof d.name - 1);
  return d;
}

TEST_F(ClientLoop, CreateCarriesSequenceOneThenTwoAndGoesOutOnItsFirstPass) {
  EnterJoinedSession();
  LibraryState& s = State();
  BeginClientLoop();
  static const uint8_t data[3] = {7, 8, 9};
  PlayerDesc desc = Named("ada");
  desc.playerData = data;
  desc.playerDataSize = 3;
  PlayerId id = 0;
  // ClientCreatePlayer returns when a pass has settled the request, so it needs its own thread. id
  // and desc are captured by reference and must stay alive until get() returns.
  auto call = std::async(std::launch::async, [&] { return ClientCreatePlayer(&id, &desc); });

  WaitForFlag(s.client.create.pending);
  uint32_t firstPass = 0;
  Bytes request;
  for (uint32_t pass = 1; pass <= 250 && request.empty(); ++pass) {
    ClientPass();
    for (const Bytes& b : HostDrains()) {
      if (TypeOf(b) == MSG_CREATE_PLAYER) {
        request = b;
        firstPass = pass;
      }
    }
  }
  EXPECT_EQ(firstPass, 1u);
  // 144 bytes come before the player data, and 3 bytes of data make 147. The length is at offset
  // 2, the sequence at 4, the name at 8, the data size at 140 and the data at 144.
  ASSERT_EQ(request.size(), 147u);
  EXPECT_EQ(LoadU16(&request[2]), 147u);
  EXPECT_EQ(LoadU32(&request[4]), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(&request[8]), "ada");
  EXPECT_EQ(LoadU32(&request[140]), 3u);
  EXPECT_EQ(request[144], 7);
  EXPECT_EQ(request[146], 9);

  // Unanswered, it goes out again 101 passes later.
  uint32_t again = 0;
  for (uint32_t pass = 1; pass <= 120 && again == 0; ++pass) {
    ClientPass();
    for (const Bytes& b : HostDrains()) {
      if (TypeOf(b) == MSG_CREATE_PLAYER) again = pass;
    }
  }
  EXPECT_EQ(again, 101u);

  // The reply must be there before the pass that reads it, and get() must come after that pass:
  // called earlier, it would block the thread that runs the passes.
  SendFrom(Host(), Message([](uint8_t* o, uint32_t r) { return BuildCreatePlayerReply(o, r, 0, 0x10003); }));
  ClientPass();
  ASSERT_EQ(call.get(), TARN_OK);
  EXPECT_EQ(id, 0x10003u);

  // The next request carries 2, and it too goes out on its first pass.
  auto second = std::async(std::launch::async, [&] { return ClientCreatePlayer(&id, &desc); });
  WaitForFlag(s.client.create.pending);
  Bytes request2;
  // pred drains the host before the first pass too, so a result of 1 also shows that nothing was
  // sent ahead of it.
  const uint32_t passes = PassUntil([&] {
    for (const Bytes& b : HostDrains()) if (TypeOf(b) == MSG_CREATE_PLAYER) request2 = b;
    return !request2.empty();
  }, 250);
  EXPECT_EQ(passes, 1u);
  ASSERT_FALSE(request2.empty());
  // The sequence belongs to the request, not to the datagram: a new create takes the next number,
  // while a resend repeats its own.
  EXPECT_EQ(LoadU32(&request2[4]), 2u);
  SendFrom(Host(), Message([](uint8_t* o, uint32_t r) { return BuildCreatePlayerReply(o, r, 0, 0x10003); }));
  ClientPass();
  EXPECT_EQ(second.get(), TARN_OK);
}

TEST_F(ClientLoop, AnyCreateStatusButZeroGivesNotCreatedWithThePreviousPlayerId) {
  EnterJoinedSession();
  LibraryState& s = State();
  BeginClientLoop();
  PlayerDesc desc = Named("bo");
  // status and replyId go into the host's reply; result and outId are what the caller must get
  // back.
  struct Step {
    uint32_t status;
    PlayerId replyId;
    uint32_t result;
    PlayerId outId;
  };
  // Before any success the refused call writes 0; afterwards the last id.
  // Every status but 0 refuses, whatever id the reply carries.
  const Step steps[] = {{1, 0xFFFFFFFF, TARN_ERR_PLAYER_NOT_CREATED, 0},
                        {2, 0x10004, TARN_ERR_PLAYER_NOT_CREATED, 0},
                        {0, 0x10001, TARN_OK, 0x10001},
                        {1, 0xFFFFFFFF, TARN_ERR_PLAYER_NOT_CREATED, 0x10001},
                        {0xFFFFFFFF, 0x10002, TARN_ERR_PLAYER_NOT_CREATED, 0x10001}};
  // The steps share one session and their order matters: the third stores 0x10001, which the two
  // refusals after it must hand back instead of the 0xFFFFFFFF and 0x10002 in their replies.
  for (const Step& step : steps) {
    // A value that no step expects, so a call that left id untouched would fail.
    PlayerId id = 0xABCD;
    auto call = std::async(std::launch::async, [&] { return ClientCreatePlayer(&id, &desc); });
    WaitForFlag(s.client.create.pending);
    SendFrom(Host(), Message([&](uint8_t* o, uint32_t r) {
      return BuildCreatePlayerReply(o, r, step.status, step.replyId);
    }));
    ClientPass();
    EXPECT_EQ(call.get(), step.result);
    EXPECT_EQ(id, step.outId);
  }
}

// A host that never answers: five requests with one sequence, about a
// second apart on the clock, then the call ends refused within 5 s of its
// first pass, leaving *outId as a refusal does. The session goes on, and the
// next create goes out at once and works.
TEST_F(ClientLoop, UnansweredCreateEndsRefusedAfterFiveRequestsWithinFiveSeconds) {
  EnterJoinedSession();
  LibraryState& s = State();
  BeginClientLoop();
  PlayerDesc desc = Named("dee");
  PlayerId id = 0;
  // A first create succeeds with 0x10003, so that the refusal below has an earlier id to write
  // back. It also uses up sequence 1.
  auto created = std::async(std::launch::async, [&] { return ClientCreatePlayer(&id, &desc); });
  WaitForFlag(s.client.create.pending);
  SendFrom(Host(), Message([](uint8_t* o, uint32_t r) { return BuildCreatePlayerReply(o, r, 0, 0x10003); }));
  ClientWake(NowMs());
  ASSERT_EQ(created.get(), TARN_OK);
  // Throws away the first create's request; otherwise the loop below would count it among those of
  // the second.
  HostDrains();

  id = 0xABCD;
  auto call = std::async(std::launch::async, [&] { return ClientCreatePlayer(&id, &desc); });
  WaitForFlag(s.client.create.pending);
  // The clock stands still until the loop moves it, so the first request is stamped 0.
  const uint32_t start = NowMs();
  std::vector<uint32_t> sentAt;
  std::vector<uint32_t> sequences;
  // Each round wakes the loop, collects what the host got, checks for the end and only then moves
  // the clock by one interval. endedAt is therefore the time of the very wake that ended the call.
  // The 10000 ms limit stops the loop if the request does not give up.
  for (;;) {
    ClientWake(NowMs());
    for (const Bytes& b : HostDrains()) {
      if (TypeOf(b) != MSG_CREATE_PLAYER) continue;
      sentAt.push_back(NowMs() - start);
      sequences.push_back(LoadU32(&b[4]));
    }
    if (s.client.create.done.load() != 0 || NowMs() - start > 10000) break;
    gTestClockMs += kClientPassMs;
  }
  const uint32_t endedAt = NowMs() - start;
  // The gap of 1010 ms is the 101 passes of the counted cadence at 10 ms each.
  EXPECT_EQ(sentAt, (std::vector<uint32_t>{0, 1010, 2020, 3030, 4040}));
  EXPECT_EQ(sequences, std::vector<uint32_t>(5, 2));
  // The call must outlast the fifth request, so that a reply to it still has time to arrive.
  EXPECT_GT(endedAt, 4040u);
  EXPECT_LE(endedAt, 5000u);
  EXPECT_EQ(call.get(), TARN_ERR_PLAYER_NOT_CREATED);
  EXPECT_EQ(id, 0x10003u);
  // Giving up on a create is not a loss of the session: no flag is set and the application gets no
  // notice.
  EXPECT_EQ(s.client.sessionLost.load(), 0u);
  EXPECT_TRUE(Incoming().empty());

  auto later = std::async(std::launch::async, [&] { return ClientCreatePlayer(&id, &desc); });
  WaitForFlag(s.client.create.pending);
  gTestClockMs += kClientPassMs;
  ClientWake(NowMs());
  const Bytes request = HostReceives();
  ASSERT_EQ(TypeOf(request), MSG_CREATE_PLAYER);
  // The unanswered create keeps its number 2, so this one carries 3.
  EXPECT_EQ(LoadU32(&request[4]), 3u);
  SendFrom(Host(), Message([](uint8_t* o, uint32_t r) { return BuildCreatePlayerReply(o, r, 0, 0x10003); }));
  ClientWake(NowMs());
  EXPECT_EQ(later.get(), TARN_OK);
  EXPECT_EQ(id, 0x10003u);
}

// Both calls run on the test's own thread with no passes behind them, so a request that was queued
// instead of refused would leave the call waiting.
TEST_F(ClientLoop, OversizedOrUnbackedPlayerDataIsRefusedBeforeAnythingIsSent) {
  EnterJoinedSession();
  static std::vector<uint8_t> big(70000);
  PlayerDesc tooBig = Named("x");
  tooBig.playerData = big.data();
  // 144 + 65392 = 65536, one more than the message's 16-bit length field can hold. The buffer
  // really is that large, so the size alone is the reason to refuse.
  tooBig.playerDataSize = 65392;
  PlayerDesc noData = Named("y");
  noData.playerDataSize = 4;
  PlayerId id = 0;
  EXPECT_EQ(ClientCreatePlayer(&id, &tooBig), TARN_ERR_INVALID_PARAM);
  EXPECT_EQ(ClientCreatePlayer(&id, &noData), TARN_ERR_INVALID_PARAM);
  // A refused call uses up no sequence number, so the next create that is sent would carry 1.
  EXPECT_EQ(State().client.createSeq, 0u);
  EXPECT_EQ(State().client.create.pending.load(), 0u);
}

TEST_F(ClientLoop, SilentHostGetsTwoDestroyRequestsAndThreeLeaveRequests) {
  EnterJoinedSession();
  LibraryState& s = State();
  BeginClientLoop();
  // The second round shows that the pass count starts again with each request; a count carried
  // over would change the passes on which it sends.
  for (int round = 0; round < 2; ++round) {
    auto call = std::async(std::launch::async, [] { return ClientDestroyPlayer(0x10004); });
    const auto sent = PassesThatSent(*this, s.client.destroy.pending, s.client.destroy.done,
                                     MSG_DESTROY_PLAYER, 200);
    // Destroy requests go out 51 passes apart, so a third would be due on pass 103, but the
    // request gives up when attempts reaches 76. The caller still gets TARN_OK.
    EXPECT_EQ(sent, (std::vector<uint32_t>{1, 52})) << "round " << round;
    EXPECT_EQ(s.client.destroy.attempts, 76u);
    EXPECT_EQ(call.get(), TARN_OK);
  }

  auto leave = std::async(std::launch::async, [] { return ClientCloseSession(); });
  const auto sent = PassesThatSent(*this, s.client.leave.pending, s.client.leave.done,
                                   MSG_LEAVE_SESSION, 200);
  // Leave requests go out 26 passes apart; a fourth would be due on pass 79, beyond the same limit
  // of 76. Silence does not keep the client in the session: the call succeeds and inSession is
  // cleared.
  EXPECT_EQ(sent, (std::vector<uint32_t>{1, 27, 53}));
  EXPECT_EQ(s.client.leave.attempts, 76u);
  EXPECT_EQ(leave.get(), TARN_OK);
  EXPECT_EQ(s.session.inSession.load(), 0u);
}

// The thread's own wake-ups: a new request gets its first pass at once, data
// from the host between passes is handled without a pass, and the passes
// follow the clock, one per interval, as many as the counted cadence says.
TEST_F(ClientLoop, WakeUpsForDataTakeNoRequestPassAndPassesFollowTheClock) {
  EnterJoinedSession();
  LibraryState& s = State();
  BeginClientLoop();
  auto call = std::async(std::launch::async, [] { return ClientDestroyPlayer(0x10004); });
  WaitForFlag(s.client.destroy.pending);
  // The clock has not moved, yet this wake runs a pass, because a new request does not wait for
  // the interval to end. The next pass is then a full interval away.
  ClientWake(NowMs());
  std::vector<uint32_t> sentOn;
  for (const Bytes& b : HostDrains()) {
    if (TypeOf(b) == MSG_DESTROY_PLAYER) sentOn.push_back(1);
  }
  EXPECT_EQ(s.client.destroy.attempts, 1u);
  EXPECT_EQ(ClientMsUntilDue(NowMs()), kClientPassMs);

  // Static, so that the lambda below can use it without capturing it.
  static const uint8_t payload[1] = {0x42};
  for (int i = 0; i < 20; ++i) {
    SendFrom(Host(), Message([](uint8_t* o, uint32_t r) { return BuildData(o, r, payload, 1); }));
    ClientWake(NowMs());
  }
  EXPECT_EQ(Incoming().size(), 20u);
  // If a wake for data counted as a pass, 20 frames would bring the request 20 steps nearer to
  // giving up, and a busy host would shorten the time it has to answer.
  EXPECT_EQ(s.client.destroy.attempts, 1u);
  EXPECT_TRUE(HostDrains().empty());

  // Starts at 2 because the wake above was pass 1. Each interval gets two wakes, one 3 ms early
  // that must do nothing and one on time, so the sends fall on 1 and 52 as in the counted test.
  for (uint32_t pass = 2; pass <= 200 && s.client.destroy.done.load() == 0; ++pass) {
    gTestClockMs += kClientPassMs - 3;
    ClientWake(NowMs());  // not due yet
    gTestClockMs += 3;
    ClientWake(NowMs());
    for (const Bytes& b : HostDrains()) {
      if (TypeOf(b) == MSG_DESTROY_PLAYER) sentOn.push_back(pass);
    }
  }
  EXPECT_EQ(sentOn, (std::vector<uint32_t>{1, 52}));
  EXPECT_EQ(s.client.destroy.attempts, 76u);
  EXPECT_EQ(call.get(), TARN_OK);
}

TEST_F(ClientLoop, DestroyRequestNamesThePlayerAndEndsOnAnyReply) {
  EnterJoinedSession();
  LibraryState& s = State();
  BeginClientLoop();
  auto call = std::async(std::launch::async, [] { return ClientDestroyPlayer(0x10009); });
  WaitForFlag(s.client.destroy.pending);
  ClientPass();
  const Bytes request = HostReceives();
  ASSERT_EQ(request.size(), 8u);
  EXPECT_EQ(TypeOf(request), MSG_DESTROY_PLAYER);
  EXPECT_EQ(LoadU32(&request[4]), 0x10009u);
  // A refusal ends it as well as a success.
  SendFrom(Host(), Message([](uint8_t* o, uint32_t r) { return BuildDestroyPlayerReply(o, r, 1); }));
  ClientPass();
  EXPECT_EQ(call.get(), TARN_OK);
  // Giving up also returns TARN_OK, so the attempts are what shows that the refusal ended the
  // request.
  EXPECT_LT(s.client.destroy.attempts, 76u);
}

TEST_F(ClientLoop, RepliesWithoutAPendingRequestChangeNothingButTheSilence) {
  EnterJoinedSession();
  LibraryState& s = State();
  BeginClientLoop();
  // Starts above 0 so that the reset shows: the replies are ignored as answers, but they come from
  // the host and so count as life.
  s.client.silentSeconds = 20;
  SendFrom(Host(), Message([](uint8_t* o, uint32_t r) { return BuildCreatePlayerReply(o, r, 0, 0x10005); }));
  SendFrom(Host(), Message([](uint8_t* o, uint32_t r) { return BuildDestroyPlayerReply(o, r, 0); }));
  SendFrom(Host(), Message([](uint8_t* o, uint32_t r) { return BuildLeaveSessionReply(o, r, 0); }));
  SendFrom(Host(), Message([](uint8_t* o, uint32_t r) {
             return BuildJoinReply(o, r, kJoinAccepted, kJoinReasonNone, 0x10000);
           }));
  ClientPass();
  EXPECT_EQ(s.client.createdId, 0u);
  EXPECT_EQ(s.client.create.done.load(), 0u);
  EXPECT_EQ(s.client.destroy.done.load(), 0u);
  EXPECT_EQ(s.client.leave.done.load(), 0u);
  EXPECT_EQ(s.client.silentSeconds, 0u);
  EXPECT_TRUE(Incoming().empty());
}

TEST_F(ClientLoop, HostDataArrivesWithTheServerTagAndEmptyOrShortDataStillCountAsLife) {
  // An unusual id for the server player, so the tag checked below can be told to come from the
  // session and not from a fixed value.
  EnterJoinedSession(0xFFFFFFFF);
  LibraryState& s = State();
  BeginClientLoop();
  const uint8_t payload[1] = {42};
  SendFrom(Host(), Message([&](uint8_t* o, uint32_t r) { return BuildData(o, r, payload, 1); }));
  ClientPass();
  auto got = Incoming();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, Bytes{42});
  EXPECT_EQ(got[0].tag, 0xFFFFFFFFu);

  // A data message spends 12 bytes besides its payload, so 12 means an empty one. The second body
  // claims 11, less than that minimum, and must not turn into a payload size below 0. Neither
  // reaches the application, yet both reset the silence.
  Bytes empty(12, 0);
  StoreU16(&empty[0], MSG_DATA);
  StoreU16(&empty[2], 12);
  Bytes shortLength = empty;
  StoreU16(&shortLength[2], 11);
  for (const Bytes& body : {empty, shortLength}) {
    s.client.silentSeconds = 29;
    SendFrom(Host(), body);
    ClientPass();
    EXPECT_TRUE(Incoming().empty());
    EXPECT_EQ(s.client.silentSeconds, 0u);
  }
}

TEST_F(ClientLoop, FramesFromOtherAddressesAreIgnoredAndKeepTheSilenceCount) {
  EnterJoinedSession();
  LibraryState& s = State();
  BeginClientLoop();
  TestPeer stranger(3, 0);
  ASSERT_TRUE(stranger.IsOpen());
  if (SenderAsSeen(stranger) == HostAddress()) GTEST_SKIP() << "loopback peers share one address here";
  // One tick short of the first warning at 30. The stranger's frames must neither reset this count
  // nor, with their close message, end the session.
  s.client.silentSeconds = 29;
  const uint8_t payload[2] = {1, 2};
  SendFrom(stranger, Message([&](uint8_t* o, uint32_t r) { return BuildData(o, r, payload, 2); }));
  SendFrom(stranger, Message([](uint8_t* o, uint32_t r) { return BuildSessionClosed(o, r); }));
  ClientPass();
  EXPECT_TRUE(Incoming().empty());
  EXPECT_EQ(s.client.silentSeconds, 29u);
  EXPECT_EQ(s.client.sessionLost.load(), 0u);
}

TEST_F(ClientLoop, SendToServerLeavesInCallOrderToTheServerDataAddress) {
  EnterJoinedSession();
  BeginClientLoop();
  const uint8_t a[2] = {1, 2};
  const uint8_t b[3] = {3, 4, 5};
  ASSERT_EQ(SendToServer(a, 2), TARN_OK);
  ASSERT_EQ(SendToServer(b, 3), TARN_OK);
  // One pass sends both messages, first the one that was given first.
  ClientPass();
  const Bytes first = HostReceives();
  const Bytes second = HostReceives();
  ASSERT_EQ(first.size(), 14u);
  ASSERT_EQ(second.size(), 15u);
  EXPECT_EQ(TypeOf(first), MSG_DATA);
  // The payload starts at offset 8 and four zero bytes follow it, at offset 10 for the two-byte
  // message. In the second, offset 10 is the third payload byte.
  EXPECT_EQ(LoadU32(&first[4]), 0u);
  EXPECT_EQ(first[8], 1);
  EXPECT_EQ(LoadU32(&first[10]), 0u);
  EXPECT_EQ(second[10], 5);
}

// A payload above what one datagram carries (65507 bytes, less the frame's 4
// and the message's 12) was queued with TARN_OK and lost at the send.
TEST_F(ClientLoop, SendToServerRefusesWhatOneDatagramCannotCarry) {
  EnterJoinedSession();
  BeginClientLoop();
  // Zero bytes: the longest message still goes as a plain frame.
  static std::vector<uint8_t> big(TARN_MAX_PAYLOAD + 1);
  // 65507 - 4 - 12 = 65491 is the largest payload that fits, so 65492 is the first to be refused.
  for (uint32_t size : {65492u, TARN_MAX_PAYLOAD, TARN_MAX_PAYLOAD + 1}) {
    EXPECT_EQ(tarn_SendToServer(big.data(), size), TARN_ERR_INVALID_PARAM) << size;
  }
  ASSERT_EQ(tarn_SendToServer(big.data(), 65491), TARN_OK);
  ClientPass();
  const Bytes longest = HostReceives();
  ASSERT_EQ(longest.size(), 65503u);
  EXPECT_EQ(TypeOf(longest), MSG_DATA);
  EXPECT_EQ(tarn_SendToServer(nullptr, 3), TARN_ERR_INVALID_PARAM);
  EXPECT_EQ(tarn_SendToServer(big.data(), 0), TARN_ERR_INVALID_PARAM);
  // The parameters are checked before the role: a null pointer gives TARN_ERR_INVALID_PARAM on a
  // host too, and a valid call then gives TARN_ERR_NOT_CLIENT. The role is put back afterwards for
  // the fixture.
  State().session.role.store(kRoleHost);
  EXPECT_EQ(tarn_SendToServer(nullptr, 1), TARN_ERR_INVALID_PARAM);
  EXPECT_EQ(tarn_SendToServer(big.data(), 1), TARN_ERR_NOT_CLIENT);
  State().session.role.store(kRoleClient);
}

// One silence tick per pass whose clock reading is more than 1000 ms on.
void TickSeconds(uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    // The clock moves before the pass so that the pass sees the new time. A step of exactly 1000
    // would not yet be a tick.
    gTestClockMs += 1001;
    ClientPass();
  }
}

// Sorts the library's notices: the seconds of the silence warnings are returned in order, and
// close notices are added to *closedNotices. That count is not reset here, so the caller sets it
// to 0 first and can add up several calls.
std::vector<uint32_t> SilentSeconds(const std::vector<ClientFixture::Delivered>& got,
                                    uint32_t* closedNotices) {
  std::vector<uint32_t> seconds;
  for (const auto& d : got) {
    // Tag 0 marks a message from the library itself, not from a player.
    EXPECT_EQ(d.tag, 0u);
    if (TypeOf(d.bytes) == MSG_SERVER_SILENT) {
      EXPECT_EQ(d.bytes.size(), 8u);
      seconds.push_back(LoadU32(&d.bytes[4]));
    } else if (TypeOf(d.bytes) == MSG_SESSION_CLOSED) {
      EXPECT_EQ(d.bytes.size(), 4u);
      ++*closedNotices;
    }
  }
  return seconds;
}

TEST_F(ClientLoop, SilentHostIsWarnedEveryFifteenTicksFromThirtyAndLostAfter120) {
  EnterJoinedSession();
  BeginClientLoop();
  // Warnings start at tick 30 and come every 15, seven of them up to 120. Tick 121 gives the close
  // notice and sets sessionLost, and after that further ticks give nothing, so closed stays at 1.
  TickSeconds(120);
  uint32_t closed = 0;
  EXPECT_EQ(SilentSeconds(Incoming(), &closed), (std::vector<uint32_t>{30, 45, 60, 75, 90, 105, 120}));
  EXPECT_EQ(closed, 0u);
  TickSeconds(1);
  EXPECT_TRUE(SilentSeconds(Incoming(), &closed).empty());
  EXPECT_EQ(closed, 1u);
  EXPECT_EQ(State().client.sessionLost.load(), 1u);
  TickSeconds(40);
  EXPECT_TRUE(SilentSeconds(Incoming(), &closed).empty());
  EXPECT_EQ(closed, 1u);
}

TEST_F(ClientLoop, AFrameFromTheHostRestartsTheSilenceCount) {
  EnterJoinedSession();
  BeginClientLoop();
  TickSeconds(29);
  // Any frame from the host will do, even a reply that nobody asked for. The pass that reads it
  // adds no tick because the clock stands still. Without the reset, the 58 ticks in all would have
  // brought warnings at 30 and 45.
  SendFrom(Host(), Message([](uint8_t* o, uint32_t r) { return BuildLeaveSessionReply(o, r, 0); }));
  ClientPass();
  TickSeconds(29);
  uint32_t closed = 0;
  EXPECT_TRUE(SilentSeconds(Incoming(), &closed).empty());
  TickSeconds(1);
  EXPECT_EQ(SilentSeconds(Incoming(), &closed), (std::vector<uint32_t>{30}));
}

TEST_F(ClientLoop, SilenceTicksGoOnAcrossTheClockWrap) {
  EnterJoinedSession();
  // 10000 ms before the 32-bit clock wraps: nine ticks add 9009 and the tenth makes 10010, so the
  // wrap falls within the run. The time passed has to be taken as an unsigned difference;
  // comparing the readings themselves would go wrong there.
  gTestClockMs = 0xFFFFFFFFu - 10000;
  BeginClientLoop();
  TickSeconds(30);
  uint32_t closed = 0;
  EXPECT_EQ(SilentSeconds(Incoming(), &closed), (std::vector<uint32_t>{30}));
  // Passes less than a second apart make no tick.
  gTestClockMs += 500;
  // Two steps of 500 make 1000 in all, which is still not more than 1000, so the count stays at
  // 30.
  ClientPass();
  gTestClockMs += 500;
  ClientPass();
  EXPECT_EQ(State().client.silentSeconds, 30u);
}

TEST_F(ClientLoop, EverySessionClosedFromTheHostGivesANotice) {
  EnterJoinedSession();
  BeginClientLoop();
  SendFrom(Host(), Message([](uint8_t* o, uint32_t r) { return BuildSessionClosed(o, r); }));
  ClientPass();
  // The first message has already ended the session, but a second one is still passed on. The
  // silence watch differs: it gives its close notice once.
  SendFrom(Host(), Message([](uint8_t* o, uint32_t r) { return BuildSessionClosed(o, r); }));
  ClientPass();
  uint32_t closed = 0;
  SilentSeconds(Incoming(), &closed);
  EXPECT_EQ(closed, 2u);
}

TEST_F(ClientLoop, AfterTheSessionIsLostRequestsEndAtOnceWithoutSending) {
  EnterJoinedSession();
  LibraryState& s = State();
  BeginClientLoop();
  SendFrom(Host(), Message([](uint8_t* o, uint32_t r) { return BuildSessionClosed(o, r); }));
  ClientPass();
  ASSERT_EQ(s.client.sessionLost.load(), 1u);
  // Empties the queue of the close notice.
  Incoming();

  PlayerDesc desc = Named("late");
  PlayerId id = 0;
  auto create = std::async(std::launch::async, [&] { return ClientCreatePlayer(&id, &desc); });
  // Each of the three requests is still handed to the loop as pending and needs one pass to end
  // it. The create reports failure, while destroy and leave return TARN_OK, as they do for a
  // silent host.
  WaitForFlag(s.client.create.pending);
  ClientPass();
  EXPECT_EQ(create.get(), TARN_ERR_PLAYER_NOT_CREATED);

  auto destroy = std::async(std::launch::async, [] { return ClientDestroyPlayer(0x10000); });
  WaitForFlag(s.client.destroy.pending);
  ClientPass();
  EXPECT_EQ(destroy.get(), TARN_OK);

  auto leave = std::async(std::launch::async, [] { return ClientCloseSession(); });
  WaitForFlag(s.client.leave.pending);
  ClientPass();
  EXPECT_EQ(leave.get(), TARN_OK);
  // Checked once at the end, so it covers all three requests.
  EXPECT_TRUE(HostDrains().empty());
}

TEST_F(ClientLoop, GetPlayerNameKnowsOnlyTheClientsOwnPlayer) {
  EnterJoinedSession();
  LibraryState& s = State();
  BeginClientLoop();
  PlayerDesc out{};
  EXPECT_EQ(ClientGetPlayerName(0x10000, &out), TARN_ERR_NO_SUCH_PLAYER);

  static const uint8_t data[2] = {5, 6};
  PlayerDesc desc = Named("cy");
  desc.playerData = data;
  desc.playerDataSize = 2;
  PlayerId id = 0;
  auto call = std::async(std::launch::async, [&] { return ClientCreatePlayer(&id, &desc); });
  WaitForFlag(s.client.create.pending);
  SendFrom(Host(), Message([](uint8_t* o, uint32_t r) { return BuildCreatePlayerReply(o, r, 0, 0x10002); }));
  ClientPass();
  ASSERT_EQ(call.get(), TARN_OK);

  // Filled with 0x55 so that fields the call left alone would show. The name comes back, but the
  // two bytes of player data do not: the pointer is null and the size 0.
  std::memset(&out, 0x55, sizeof out);
  ASSERT_EQ(ClientGetPlayerName(0x10002, &out), TARN_OK);
  EXPECT_STREQ(out.name, "cy");
  EXPECT_EQ(out.playerData, nullptr);
  EXPECT_EQ(out.playerDataSize, 0u);
  EXPECT_EQ(ClientGetPlayerName(0x10003, &out), TARN_ERR_NO_SUCH_PLAYER);
}

}  // namespace
}  // namespace tarn::test
