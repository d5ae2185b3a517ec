// Joining against a fake host: the checks, the request, the replies that
// count, the result returned exactly once, and cancelling at every stage.
#include <gtest/gtest.h>

#include "api/network_threads.h"
#include "client/client_requests.h"
#include "client/client_test_fixture.h"
#include "client/join.h"
#include "discovery/enumeration.h"
#include "discovery/session_list.h"
#include "client/client_messages.h"
#include "support/port_holder.h"
#include "support/socket_identity.h"
#include "support/test_clock.h"

namespace tarn::test {
namespace {

// Both GUIDs go into the listed session (ListHostSession) and into the caller's record (Wanted),
// so a join finds its entry. RequestCarriesTheCallersGuidAndPasswordWithZeroPadding also looks for
// kApp in the request on the wire.
const uint8_t kApp[16] = {0xA1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kInstance[16] = {0x11, 0x22, 0x33, 0x44, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x99};
// A status that is neither acceptance nor refusal: it decides nothing.
constexpr uint16_t kUnknownJoinStatus = 7;

// With the defaults this is an acceptance by server 0x10000. The body is 12 bytes long, the
// received size that OnlyWellFormedRepliesFromTheTargetDecide passes along with it.
Bytes JoinReply(uint16_t status, uint16_t reason = kJoinReasonNone, PlayerId server = 0x10000) {
  return Message([&](uint8_t* o, uint32_t r) { return BuildJoinReply(o, r, status, reason, server); });
}

// These tests never call EnterJoinedSession, so direct_ stays false, the clock is the real one and
// the library's own threads do the work. Hence every wait below polls against RealClockMs with a
// limit instead of stepping a loop by hand.
class Join : public ClientFixture {
 protected:
  // The session list holds the fake host's session, as an enumeration left it.
  void ListHostSession() {
    SessionDesc found{};
    found.size = 256;
    std::memcpy(found.instanceGuid, kInstance, 16);
    std::memcpy(found.applicationGuid, kApp, 16);
    // The address stored here becomes the join's target, and a reply from another sender is
    // ignored. It must therefore be the address as the library sees it, which under wine is not
    // 127.0.0.2.
    StoreSession(State().enumeration, found, HostAddress(), State().startup.serverIp.load());
  }

  SessionDesc Wanted(const char* password = "") {
    SessionDesc d{};
    d.size = 256;
    std::memcpy(d.instanceGuid, kInstance, 16);
    std::memcpy(d.applicationGuid, kApp, 16);
    // strncpy zero-fills the rest of the field, but writes no terminating zero when the password
    // takes up the whole field.
    std::strncpy(d.password, password, sizeof d.password);
    return d;
  }

  // Where most join tests start: the fake host's session listed, a join of
  // it started with d, and the join's first request seen at the fake host.
  void StartJoin(SessionDesc& d) {
    // The listing has to come first, or JoinSession returns TARN_ERR_SESSION_NOT_FOUND and starts
    // nothing. A failed ASSERT leaves just this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ListHostSession();
    ASSERT_EQ(JoinSession(&d), TARN_ERR_JOIN_PENDING);
    ASSERT_FALSE(NextRequest().empty());
  }

  // Waits for the fake host's next join request.
  Bytes NextRequest(uint32_t timeoutMs = 3000) {
    // Frames of other types are read and dropped on the way. A quiet 100 ms slice gives an empty
    // body, whose TypeOf is 0, so the loop simply goes on.
    const uint32_t start = RealClockMs();
    while (RealClockMs() - start < timeoutMs) {
      Bytes b = HostReceives(100);
      if (TypeOf(b) == MSG_JOIN_REQUEST) return b;
    }
    return {};
  }

  void Reply(uint16_t status, uint16_t reason = kJoinReasonNone, PlayerId server = 0x10000) {
    // Unlike SendFrom this does not wait for pending bytes: a running JoinThread may take the
    // frame off the socket before the test could see it there, and the wait would then last its
    // full 2 s.
    Host().Send(JoinReply(status, reason, server), libraryPort_);
  }

  // Polls until the join has a final result (or 5 s have passed).
  uint32_t PollUntilDecided(SessionDesc& d) {
    // The call that returns the final result also collects it, so use this once per join: a
    // further JoinSession starts a new join or, in a session, is refused. If time runs out the
    // caller gets TARN_ERR_JOIN_PENDING.
    const uint32_t start = RealClockMs();
    uint32_t r = TARN_ERR_JOIN_PENDING;
    while (r == TARN_ERR_JOIN_PENDING && RealClockMs() - start < 5000) {
      SleepMs(5);
      r = JoinSession(&d);
    }
    return r;
  }

  // The final result decided by the JoinThread, without collecting it.
  void WaitUntilThreadEnded() {
    // Watches the running flag instead of calling JoinSession, because a poll would collect the
    // result that the cancel tests need to find still waiting.
    const uint32_t start = RealClockMs();
    while (State().join.joinThread.running.load() != 0 && RealClockMs() - start < 5000) SleepMs(5);
    ASSERT_EQ(State().join.joinThread.running.load(), 0u);
  }
};

TEST_F(Join, ChecksComeFirstOnEveryCall) {
  SessionDesc d = Wanted();
  EXPECT_EQ(tarn_JoinSession(nullptr), TARN_ERR_INVALID_PARAM);
  // One byte short of the accepted 256. The session is not listed yet either, so this result also
  // shows that the size is checked before the list is searched.
  d.size = 255;
  EXPECT_EQ(tarn_JoinSession(&d), TARN_ERR_BAD_DESC_SIZE);
  d.size = 256;
  // Not in the list: nothing starts and nothing is sent.
  EXPECT_EQ(tarn_JoinSession(&d), TARN_ERR_SESSION_NOT_FOUND);
  EXPECT_TRUE(HostReceives(50).empty());

  ListHostSession();
  EXPECT_EQ(tarn_JoinSession(&d), TARN_ERR_JOIN_PENDING);
  ASSERT_FALSE(NextRequest().empty());
  // A poll with a bad record reports it and leaves the join pending.
  d.size = 255;
  EXPECT_EQ(tarn_JoinSession(&d), TARN_ERR_BAD_DESC_SIZE);
  EXPECT_EQ(tarn_JoinSession(nullptr), TARN_ERR_INVALID_PARAM);
  d.size = 256;
  EXPECT_EQ(tarn_JoinSession(&d), TARN_ERR_JOIN_PENDING);
  EXPECT_EQ(CancelJoin(), TARN_OK);
}

// EnumSessions is given a callback, but the tests read the outcome from the library's state, so it
// does nothing.
void TARN_CALL IgnoreSession(SessionDesc*, uint32_t) {}

TEST_F(Join, OnlyAJoinThatStartsStopsTheEnumeration) {
  SessionDesc want = Wanted();
  ASSERT_EQ(EnumSessions(&want, IgnoreSession, 0), TARN_OK);
  // Not found yet: the enumeration goes on looking for it.
  EXPECT_EQ(JoinSession(&want), TARN_ERR_SESSION_NOT_FOUND);
  EXPECT_EQ(State().enumeration.enumThread.running.load(), 1u);

  // The host answers; a join polled until then starts once it is listed.
  SessionDesc hosted = Wanted();
  // The host sends its session info unasked. The enumeration still running receives it and lists
  // the session, and from then on the JoinSession polls below find it.
  Host().Send(Message([&](uint8_t* o, uint32_t r) { return BuildSessionInfo(o, r, hosted); }),
              libraryPort_);
  uint32_t r = TARN_ERR_SESSION_NOT_FOUND;
  const uint32_t start = RealClockMs();
  while (r == TARN_ERR_SESSION_NOT_FOUND && RealClockMs() - start < 3000) {
    SleepMs(5);
    r = JoinSession(&want);
  }
  EXPECT_EQ(r, TARN_ERR_JOIN_PENDING);
  // Read without a wait: the enumeration's thread must have ended by the time JoinSession returns.
  // The same holds for the JoinThread after EnumSessions below.
  EXPECT_EQ(State().enumeration.enumThread.running.load(), 0u);

  // A new enumeration cancels the pending join in turn.
  ASSERT_EQ(EnumSessions(&want, IgnoreSession, 0), TARN_OK);
  EXPECT_EQ(State().join.joinInProgress, 0u);
  EXPECT_EQ(State().join.joinThread.running.load(), 0u);
  EXPECT_EQ(StopEnumSessions(), TARN_OK);
}

TEST_F(Join, StartingAJoinDropsWhatWaitedButKeepsTheReceiveSocket) {
  // A receive port of the application's choice, which is where the port
  // could be lost.
  ASSERT_EQ(CloseTcpip(), TARN_OK);
  // Keeps the fixture's port in step with the newly opened endpoints, since Reply and SendFrom
  // send to libraryPort_.
  libraryPort_ = FreePortSequence(1, 0);
  ASSERT_EQ(SetPorts(libraryPort_, Host().Port()), TARN_OK);
  ASSERT_EQ(InitTcpip("127.0.0.2"), TARN_OK);
  ListHostSession();
  TestPeer stranger(3, 0);
  ASSERT_TRUE(stranger.IsOpen());
  // A bare four-byte header, type 0xEEEE and length 4. No library thread is reading yet, so it
  // stays in the socket until the join starts.
  SendFrom(stranger, {0xEE, 0xEE, 4, 0});
  ASSERT_GT(PendingBytes(), 0u);
  // Closing the socket and binding again would leave the port free for a
  // moment to any process, and the join without a socket for ever.
  const std::string socket = SocketIdentity(transportState.receiveSocket);
  SessionDesc want = Wanted();
  ASSERT_EQ(JoinSession(&want), TARN_ERR_JOIN_PENDING);
  EXPECT_EQ(SocketIdentity(transportState.receiveSocket), socket);
  ASSERT_EQ(TypeOf(NextRequest()), MSG_JOIN_REQUEST);
  // A refusal that gets through shows that the socket which was kept still receives. The password
  // reason gives a result of its own, which a timeout could not be mistaken for.
  Reply(kJoinRefused, kJoinReasonPassword);
  EXPECT_EQ(PollUntilDecided(want), TARN_ERR_WRONG_PASSWORD);
}

TEST_F(Join, OfTwoSessionsWithOneInstanceTheFirstListedIsJoined) {
  SessionDesc found = Wanted();
  // Same instance GUID as the fake host's session but another address, stored first. No peer needs
  // to play address 9, as the test looks at joinTarget and then cancels.
  StoreSession(State().enumeration, found, LoopbackAddress(9), State().startup.serverIp.load());
  ListHostSession();
  SessionDesc d = Wanted();
  ASSERT_EQ(JoinSession(&d), TARN_ERR_JOIN_PENDING);
  EXPECT_EQ(State().join.joinTarget, LoopbackAddress(9));
  EXPECT_EQ(CancelJoin(), TARN_OK);
}

TEST_F(Join, BeforeStartupAndWithoutEndpoints) {
  SessionDesc d = Wanted();
  ASSERT_EQ(CloseTcpip(), TARN_OK);
  EXPECT_EQ(tarn_JoinSession(&d), TARN_ERR_TCPIP_NOT_STARTED);
  EXPECT_EQ(CancelJoin(), TARN_OK);
  Close();
  EXPECT_EQ(tarn_JoinSession(&d), TARN_ERR_NOT_INITIALIZED);
  EXPECT_EQ(CancelJoin(), TARN_OK);
  // Puts the library back into the initialized state that SetUp made, before TearDown closes it.
  ASSERT_EQ(Init(), TARN_OK);
}

TEST_F(Join, RequestCarriesTheCallersGuidAndPasswordWithZeroPadding) {
  struct Case {
    const char* password;
    uint32_t length;
  };
  // A short password, an empty one, and one of 64 characters that fills the field and so has no
  // zero byte after it.
  const Case cases[] = {{"abc", 3}, {"", 0},
                        {"0123456789012345678901234567890123456789012345678901234567890123", 64}};
  for (const Case& c : cases) {
    // SendJoinRequest is called directly, with no JoinThread running, so the test itself fills in
    // the record and the target that it reads.
    JoinBlock& j = State().join;
    j.joinDesc = Wanted("");
    // Garbage after the password's zero byte never travels.
    std::memset(j.joinDesc.password, 'z', sizeof j.joinDesc.password);
    std::memcpy(j.joinDesc.password, c.password, c.length);
    // With 64 characters there is no room for a terminator, and index 64 would lie past the end of
    // the field.
    if (c.length < 64) j.joinDesc.password[c.length] = 0;
    j.joinTarget = HostAddress();
    SendJoinRequest();
    const Bytes request = HostReceives();
    // 84 is 4 bytes of header, 16 of application GUID and 64 of password. For "abc" the password
    // takes bytes 20 to 22, so bytes 23 to 83 must be zero although the record held 'z' after the
    // terminator.
    ASSERT_EQ(request.size(), 84u) << c.password;
    EXPECT_EQ(LoadU16(&request[2]), 84u);
    EXPECT_EQ(0, std::memcmp(&request[4], kApp, 16));
    EXPECT_EQ(0, std::memcmp(&request[20], c.password, c.length));
    for (uint32_t i = 20 + c.length; i < 84; ++i) EXPECT_EQ(request[i], 0) << c.password << " at " << i;
  }
}

TEST_F(Join, OnlyWellFormedRepliesFromTheTargetDecide) {
  State().join.joinTarget = HostAddress();
  // The two variants fail in different ways: longer is consistent in itself, 13 bytes that say 13,
  // but not the size of a join reply, while shorter arrives as 12 bytes whose length field says
  // 11.
  const Bytes good = JoinReply(kJoinAccepted, kJoinReasonNone, 0x10007);
  Bytes longer = good;
  longer.push_back(0);
  StoreU16(&longer[2], 13);
  Bytes shorter = good;
  StoreU16(&shorter[2], 11);
  struct Case {
    const char* what;
    Bytes msg;
    uint32_t sender;
    uint32_t received;
    uint32_t outcome;
    bool done;
  };
  const Case cases[] = {
      {"accepted", good, HostAddress(), 12, TARN_OK, true},
      {"other address", good, HostAddress() ^ 0x01000000u, 12, TARN_ERR_JOIN_PENDING, false},
      {"length 13", longer, HostAddress(), 13, TARN_ERR_JOIN_PENDING, false},
      {"length 11", shorter, HostAddress(), 12, TARN_ERR_JOIN_PENDING, false},
      {"wrong password", JoinReply(kJoinRefused, kJoinReasonPassword), HostAddress(), 12,
       TARN_ERR_WRONG_PASSWORD, true},
      {"no room", JoinReply(kJoinRefused, kJoinReasonNoRoom), HostAddress(), 12, TARN_ERR_JOIN_REJECTED,
       true},
      {"other application", JoinReply(kJoinRefused, kJoinReasonApplication), HostAddress(), 12,
       TARN_ERR_JOIN_REJECTED, true},
      {"unknown status", JoinReply(kUnknownJoinStatus), HostAddress(), 12, TARN_ERR_JOIN_PENDING, true},
  };
  for (const Case& c : cases) {
    // An earlier case may have set both, and a leftover stop flag would make an ignored reply look
    // like a handled one.
    State().join.joinThread.stop.store(0);
    State().client.serverPlayerId = 0;
    uint32_t outcome = TARN_ERR_JOIN_PENDING;
    OnJoinReply(c.msg.data(), c.received, c.sender, outcome);
    EXPECT_EQ(outcome, c.outcome) << c.what;
    // Stopping and deciding are separate: the unknown status ends the thread's work yet leaves the
    // outcome at TARN_ERR_JOIN_PENDING, while an ignored reply changes neither.
    EXPECT_EQ(State().join.joinThread.stop.load(), c.done ? 1u : 0u) << c.what;
    if (c.outcome == TARN_OK) {
      EXPECT_EQ(State().client.serverPlayerId, 0x10007u);
    }
  }
}

// The host challenges a join from an address it knows as proven (this
// process before a restart): the JoinThread echoes a challenge from the host
// it asks and asks again at once, at most once per pace; one from anyone
// else, or too soon, is dropped and decides nothing.
TEST_F(Join, AChallengeFromTheTargetIsEchoedAndTheRequestGoesAgainAtOnce) {
  UseTestClock(1000);
  JoinBlock& j = State().join;
  j.joinDesc = Wanted("");
  j.joinTarget = HostAddress();
  j.challengeEchoes = EchoPace{};
  const uint64_t value = 0xABCDEF0123456789ull;
  const Bytes challenge =
      Message([&](uint8_t* o, uint32_t r) { return BuildChallenge(o, r, MSG_CHALLENGE, value); });
  uint32_t outcome = TARN_ERR_JOIN_PENDING;
  auto deliver = [&](uint32_t sender) {
    OnJoinReply(challenge.data(), static_cast<uint32_t>(challenge.size()), sender, outcome);
  };
  deliver(HostAddress() ^ 0x01000000u);
  deliver(HostAddress());
  const Bytes echo = HostReceives();
  ASSERT_EQ(TypeOf(echo), MSG_CHALLENGE_REPLY);
  ASSERT_EQ(echo.size(), kChallengeReplyLength);
  EXPECT_EQ(LoadU64(&echo[4]), value);
  EXPECT_EQ(TypeOf(HostReceives()), MSG_JOIN_REQUEST);

  gTestClockMs += kEchoGapMs - 1;
  deliver(HostAddress());
  EXPECT_TRUE(HostReceives(100).empty()) << "paced";
  gTestClockMs += 1;
  deliver(HostAddress());
  EXPECT_EQ(TypeOf(HostReceives()), MSG_CHALLENGE_REPLY);
  EXPECT_EQ(TypeOf(HostReceives()), MSG_JOIN_REQUEST);
  EXPECT_EQ(outcome, TARN_ERR_JOIN_PENDING);
  EXPECT_EQ(j.joinThread.stop.load(), 0u);
  UseRealClock();
}

TEST_F(Join, AcceptedJoinReturnsZeroOnceAndMakesAClient) {
  SessionDesc d = Wanted("pw");
  ASSERT_NO_FATAL_FAILURE(StartJoin(d));
  Reply(kJoinAccepted, kJoinReasonNone, 0x10005);
  EXPECT_EQ(PollUntilDecided(d), TARN_OK);
  // The reply is handled as it arrives, and no request follows it.
  EXPECT_TRUE(NextRequest(1500).empty());

  LibraryState& s = State();
  EXPECT_EQ(s.session.inSession.load(), 1u);
  EXPECT_EQ(s.session.role.load(), kRoleClient);
  EXPECT_EQ(s.session.hostAddress, HostAddress());
  PlayerId server = 0;
  EXPECT_EQ(ClientGetServerId(&server), TARN_OK);
  EXPECT_EQ(server, 0x10005u);
  // Collected once: the next call would start a new join, refused in session.
  EXPECT_EQ(JoinSession(&d), TARN_ERR_IN_SESSION);
  EXPECT_EQ(s.session.inSession.load(), 1u);

  // The ClientThread answers the host: data arrive, and the leave is asked.
  const uint8_t payload[3] = {1, 2, 3};
  Host().Send(Message([&](uint8_t* o, uint32_t r) { return BuildData(o, r, payload, 3); }), libraryPort_);
  Bytes buffer(65536);
  uint32_t size = 0;
  uint32_t tag = 0;
  const uint32_t start = RealClockMs();
  uint32_t got = TARN_ERR_NO_MESSAGE;
  while (got == TARN_ERR_NO_MESSAGE && RealClockMs() - start < 3000) {
    SleepMs(5);
    got = ClientTakeMessage(buffer.data(), &size, &tag);
  }
  ASSERT_EQ(got, TARN_OK);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(tag, 0x10005u);

  std::thread answer([&] {
    const uint32_t t0 = RealClockMs();
    while (RealClockMs() - t0 < 3000) {
      Bytes b = HostReceives(50);
      if (TypeOf(b) == MSG_LEAVE_SESSION) {
        Host().Send(Message([](uint8_t* o, uint32_t r) { return BuildLeaveSessionReply(o, r, 0); }),
                    libraryPort_);
        return;
      }
    }
  });
  EXPECT_EQ(ClientCloseSession(), TARN_OK);
  answer.join();
  EXPECT_EQ(s.session.inSession.load(), 0u);
  EXPECT_EQ(s.client.link.thread.running.load(), 0u);
  EXPECT_EQ(s.client.link.incoming.slots, nullptr);
  EXPECT_EQ(s.client.link.outgoing.slots, nullptr);
}

TEST_F(Join, RefusalIsReturnedOnceThenANewJoinStarts) {
  SessionDesc d = Wanted("wrong");
  ASSERT_NO_FATAL_FAILURE(StartJoin(d));
  Reply(kJoinRefused, kJoinReasonPassword);
  EXPECT_EQ(PollUntilDecided(d), TARN_ERR_WRONG_PASSWORD);
  EXPECT_EQ(State().session.inSession.load(), 0u);
  // The result has been collected, so the same call now starts a join. The session list still
  // holds the host's entry and need not be filled again.
  EXPECT_EQ(JoinSession(&d), TARN_ERR_JOIN_PENDING);
  EXPECT_EQ(CancelJoin(), TARN_OK);
}

TEST_F(Join, CancelDuringAPendingJoinEndsTheThread) {
  SessionDesc d = Wanted();
  ASSERT_NO_FATAL_FAILURE(StartJoin(d));
  EXPECT_EQ(CancelJoin(), TARN_OK);
  EXPECT_EQ(State().join.joinThread.running.load(), 0u);
  // A std::thread is no longer joinable once it has been joined, so CancelJoin waited for the
  // thread's end and did not merely ask for it.
  EXPECT_FALSE(State().join.joinThread.thread.joinable());
  // Requests sent before the cancel may still wait at the host, and the silence check below would
  // take one for a new request.
  HostDrains();
  // No more requests once cancelled; a new call starts a new join.
  EXPECT_TRUE(HostReceives(200).empty());
  EXPECT_EQ(JoinSession(&d), TARN_ERR_JOIN_PENDING);
  EXPECT_EQ(CancelJoin(), TARN_OK);
}

TEST_F(Join, CancelAfterAnUncollectedRefusalDropsIt) {
  SessionDesc d = Wanted();
  ASSERT_NO_FATAL_FAILURE(StartJoin(d));
  Reply(kJoinRefused, kJoinReasonNoRoom);
  WaitUntilThreadEnded();
  EXPECT_EQ(State().join.joinResult.load(), TARN_ERR_JOIN_REJECTED);
  EXPECT_EQ(CancelJoin(), TARN_OK);
  // Had the refusal survived the cancel, this call would return TARN_ERR_JOIN_REJECTED instead of
  // starting a join.
  EXPECT_EQ(JoinSession(&d), TARN_ERR_JOIN_PENDING);
  EXPECT_EQ(CancelJoin(), TARN_OK);
}

TEST_F(Join, CancelAfterAnUncollectedAcceptanceLeavesTheSession) {
  SessionDesc d = Wanted();
  ASSERT_NO_FATAL_FAILURE(StartJoin(d));
  Reply(kJoinAccepted);
  WaitUntilThreadEnded();
  ASSERT_EQ(State().session.inSession.load(), 1u);
  // The fake host stays silent: the leave is given up after its passes.
  EXPECT_EQ(CancelJoin(), TARN_OK);
  EXPECT_EQ(State().session.inSession.load(), 0u);
  EXPECT_EQ(State().client.link.thread.running.load(), 0u);
  bool askedToLeave = false;
  for (const Bytes& b : HostDrains()) askedToLeave = askedToLeave || TypeOf(b) == MSG_LEAVE_SESSION;
  EXPECT_TRUE(askedToLeave);
}

TEST_F(Join, UnknownReplyStatusLeavesTheJoinPendingUntilCancelled) {
  SessionDesc d = Wanted();
  ASSERT_NO_FATAL_FAILURE(StartJoin(d));
  Reply(kUnknownJoinStatus);
  WaitUntilThreadEnded();
  HostDrains();
  EXPECT_EQ(JoinSession(&d), TARN_ERR_JOIN_PENDING);
  // The first poll found the JoinThread ended and still said pending. Silence afterwards shows
  // that such a poll neither restarts the thread nor sends another request.
  EXPECT_TRUE(HostReceives(1200).empty());
  EXPECT_EQ(JoinSession(&d), TARN_ERR_JOIN_PENDING);
  EXPECT_EQ(CancelJoin(), TARN_OK);
}

bool FailJoinThread(const LibraryThread& t) { return &t == &State().join.joinThread; }
bool FailClientThread(const LibraryThread& t) { return &t == &State().client.link.thread; }

TEST_F(Join, AJoinThreadThatCannotStartLeavesNoJoin) {
  ListHostSession();
  SessionDesc d = Wanted();
  SetStartFaultForTesting(FailJoinThread);
  EXPECT_EQ(JoinSession(&d), TARN_ERR_OUT_OF_MEMORY);
  // JoinSession starts the JoinThread within the call, so the fault can be lifted at once. The
  // client thread's fault in the next test must stay set until the acceptance has been handled.
  SetStartFaultForTesting(nullptr);
  EXPECT_EQ(State().join.joinInProgress, 0u);
  EXPECT_EQ(State().join.joinThread.running.load(), 0u);
  EXPECT_FALSE(State().join.joinThread.thread.joinable());
  EXPECT_TRUE(HostReceives(50).empty());
  EXPECT_EQ(CancelJoin(), TARN_OK);
  EXPECT_EQ(JoinSession(&d), TARN_ERR_JOIN_PENDING);
  EXPECT_FALSE(NextRequest().empty());
  EXPECT_EQ(CancelJoin(), TARN_OK);
}

TEST_F(Join, AClientThreadThatCannotStartEndsTheJoinWithoutASession) {
  SessionDesc d = Wanted();
  SetStartFaultForTesting(FailClientThread);
  ASSERT_NO_FATAL_FAILURE(StartJoin(d));
  Reply(kJoinAccepted);
  EXPECT_EQ(PollUntilDecided(d), TARN_ERR_OUT_OF_MEMORY);
  SetStartFaultForTesting(nullptr);
  LibraryState& s = State();
  EXPECT_EQ(s.session.inSession.load(), 0u);
  EXPECT_EQ(s.session.hostAddress, 0u);
  EXPECT_EQ(s.client.link.thread.running.load(), 0u);
  EXPECT_FALSE(s.client.link.thread.thread.joinable());
  EXPECT_EQ(s.client.link.incoming.slots, nullptr);
  EXPECT_EQ(s.client.link.outgoing.slots, nullptr);
  EXPECT_EQ(s.join.joinThread.running.load(), 0u);
  // The next join starts afresh.
  EXPECT_EQ(JoinSession(&d), TARN_ERR_JOIN_PENDING);
  EXPECT_EQ(CancelJoin(), TARN_OK);
}

TEST_F(Join, CloseTcpipAndCloseEndAPendingJoinOrAJoinedSession) {
  for (bool accept : {false, true}) {
    SessionDesc d = Wanted();
    ASSERT_NO_FATAL_FAILURE(StartJoin(d));
    if (accept) {
      Reply(kJoinAccepted);
      ASSERT_EQ(PollUntilDecided(d), TARN_OK);
    }
    EXPECT_EQ(CloseTcpip(), TARN_OK);
    EXPECT_EQ(State().join.joinThread.running.load(), 0u);
    EXPECT_EQ(State().client.link.thread.running.load(), 0u);
    EXPECT_EQ(State().session.inSession.load(), 0u);
    EXPECT_EQ(State().client.link.incoming.slots, nullptr);
    ASSERT_EQ(InitTcpip(nullptr), TARN_OK);
    ASSERT_EQ(GetLocalPort(transportState.receiveSocket, &libraryPort_), 0u);
  }
  // tarn_Close with a join pending.
  ListHostSession();
  SessionDesc d = Wanted();
  ASSERT_EQ(JoinSession(&d), TARN_ERR_JOIN_PENDING);
  EXPECT_EQ(Close(), TARN_OK);
  EXPECT_EQ(State().join.joinThread.running.load(), 0u);
  ASSERT_EQ(Init(), TARN_OK);
}

}  // namespace
}  // namespace tarn::test
