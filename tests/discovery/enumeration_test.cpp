// Session enumeration against fake hosts: the request and its cadence, the
// answers that are kept, the 32-entry list, the callbacks and stopping.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "api/network_threads.h"
#include "client/client_test_fixture.h"
#include "diagnostics/trace.h"
#include "discovery/enum_thread.h"
#include "discovery/enumeration.h"
#include "discovery/session_list.h"
#include "client/join.h"
#include "host/hosting.h"
#include "threads/echo_pace.h"

namespace tarn::test {
namespace {

// Tests session enumeration with test peers playing the hosts. Some tests call the steps directly,
// so that each pass and each answer is under their control; others start the real thread through
// EnumSessions and wait on the real clock. An answer goes through OnSessionInfo into the session
// list, and the callback is then given what the list holds. Callbacks are plain functions, so they
// leave their results in globals that the tests read. Tests that close the library initialize it
// again before they end, as the fixture expects.
const uint8_t kApp[16] = {0xE1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Only the first byte of the instance GUID varies, which is enough to tell sessions apart. The
// rest starts as zeros, so two descriptions can be compared byte for byte.
SessionDesc HostedDesc(uint8_t instance, uint32_t players = 1) {
  SessionDesc d{};
  d.size = 256;
  d.maxPlayers = 8;
  d.currentPlayers = players;
  d.instanceGuid[0] = instance;
  std::memcpy(d.applicationGuid, kApp, 16);
  std::strcpy(reinterpret_cast<char*>(d.appData), "a session");
  return d;
}

// The message is 260 bytes long: a 4-byte header with type and length, then the 256 bytes of the
// description.
Bytes SessionInfo(const SessionDesc& d) {
  return Message([&](uint8_t* o, uint32_t r) { return BuildSessionInfo(o, r, d); });
}

// The callback may run on the enumeration thread or on the thread that called EnumSessions, so the
// lock guards sessions and lastContext. The count is atomic so that a test can poll it without the
// lock.
struct Seen {
  std::mutex lock;
  std::vector<SessionDesc> sessions;
  std::atomic<uint32_t> calls{0};
  uint32_t lastContext = 0;
};
Seen* gSeen = nullptr;

// Keeps a copy of the description. The count is raised last, so a test that sees it rise finds the
// session and the context already stored.
void TARN_CALL Record(SessionDesc* desc, uint32_t context) {
  std::lock_guard<std::mutex> hold(gSeen->lock);
  gSeen->sessions.push_back(*desc);
  gSeen->lastContext = context;
  gSeen->calls++;
}

// Sets application, callback and context by hand, so that OnSessionInfo and ReportSessions can be
// called without an enumeration having been started.
class Enumeration : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    gSeen = &seen_;
    std::memcpy(State().enumeration.enumGuid, kApp, 16);
    State().enumeration.enumCallback = Record;
    State().enumeration.enumContext = 77;
  }
  void TearDown() override {
    ClientFixture::TearDown();
    // Cleared after the base class has torn down, so that a callback arriving until then still has
    // somewhere to record.
    gSeen = nullptr;
  }
  // Copies the used entries in list order and skips free ones. The list must exist: after Close
  // its pointer is null, so this may not be called then.
  std::vector<SessionListEntry> InUse() {
    std::vector<SessionListEntry> all;
    for (uint32_t i = 0; i < kSessionListLength; ++i) {
      if (State().enumeration.sessionList[i].inUse != 0) all.push_back(State().enumeration.sessionList[i]);
    }
    return all;
  }
  Seen seen_;
};

TEST_F(Enumeration, RequestGoesOutAtTheStartAndOnEvery51stPass) {
  SendEnumRequest();
  const Bytes first = HostReceives();
  ASSERT_EQ(first.size(), 20u);
  EXPECT_EQ(TypeOf(first), MSG_ENUM_SESSIONS);
  EXPECT_EQ(LoadU16(&first[2]), 20u);
  EXPECT_EQ(0, std::memcmp(&first[4], kApp, 16));

  // Beside it the find, 20 bytes with room for its challenge's value and a
  // nonce of its own.
  const Bytes find = HostReceives();
  ASSERT_EQ(find.size(), kFindRequestLength);
  EXPECT_EQ(TypeOf(find), MSG_FIND_REQUEST);
  EXPECT_EQ(LoadU64(&find[4]), 0u);
  std::set<uint64_t> nonces{LoadU64(&find[12])};

  std::vector<uint32_t> sentOn;
  uint32_t counter = 0;
  for (uint32_t pass = 1; pass <= 160; ++pass) {
    EnumReceiveAndCount(counter);
    const Bytes request = HostReceives(0);
    if (request.empty()) continue;
    sentOn.push_back(pass);
    EXPECT_EQ(TypeOf(request), MSG_ENUM_SESSIONS);
    const Bytes again = HostReceives();
    EXPECT_EQ(TypeOf(again), MSG_FIND_REQUEST);
    if (again.size() == kFindRequestLength) nonces.insert(LoadU64(&again[12]));
  }
  EXPECT_EQ(sentOn, (std::vector<uint32_t>{51, 102, 153}));
  EXPECT_EQ(nonces.size(), 4u) << "a new nonce with every request";
}

// What a fake host does with a find request: its challenge, the value and
// the client's nonce copied back.
class FindEnumeration : public Enumeration {
 protected:
  // The address asked, as tarn_InitTCPIP resolved it (under wine the fake
  // host's frames show another).
  uint32_t asked() const { return State().startup.serverIp.load(); }
  // Sends the enumeration request and its find; the find's nonce.
  uint64_t Request() {
    SendEnumRequest();
    EXPECT_EQ(TypeOf(HostReceives()), MSG_ENUM_SESSIONS);
    const Bytes find = HostReceives();
    EXPECT_EQ(TypeOf(find), MSG_FIND_REQUEST);
    return find.size() == kFindRequestLength ? LoadU64(&find[12]) : 0;
  }
  static Bytes Challenge(uint64_t value, uint64_t nonce) {
    return Message([&](uint8_t* o, uint32_t r) { return BuildFind(o, r, MSG_FIND_CHALLENGE, value, nonce); });
  }
  static void Deliver(const Bytes& m, uint32_t sender) {
    OnSessionInfo(m.data(), static_cast<uint32_t>(m.size()), sender);
  }
};

TEST_F(FindEnumeration, TheAskedHostsFindChallengeIsEchoedWithTheApplicationAtAPace) {
  UseTestClock(1000);
  const uint64_t value = 0x0123456789ABCDEFull;
  const Bytes challenge = Challenge(value, Request());
  // Only from the host asked: anyone else's is dropped.
  Deliver(challenge, asked() ^ 0x01000000u);
  Deliver(challenge, asked());
  const Bytes echo = HostReceives();
  ASSERT_EQ(echo.size(), kFindEchoLength);
  EXPECT_EQ(TypeOf(echo), MSG_FIND_ECHO);
  EXPECT_EQ(LoadU64(&echo[4]), value);
  EXPECT_EQ(std::memcmp(&echo[12], kApp, 16), 0);
  EXPECT_TRUE(HostReceives(100).empty()) << "one echo, and no enumeration with it";

  gTestClockMs += kEchoGapMs - 1;
  Deliver(challenge, asked());
  EXPECT_TRUE(HostReceives(100).empty()) << "paced";
  gTestClockMs += 1;
  Deliver(challenge, asked());
  EXPECT_EQ(TypeOf(HostReceives()), MSG_FIND_ECHO);
  // The session's information that answers it is kept as any other answer:
  // one entry for the host, however many ways its answers came.
  const Bytes info = SessionInfo(HostedDesc(1));
  OnSessionInfo(info.data(), static_cast<uint32_t>(info.size()), asked());
  OnSessionInfo(info.data(), static_cast<uint32_t>(info.size()), asked());
  EXPECT_EQ(InUse().size(), 1u);
}

// The host's address is public and the client's port fixed: a flood of
// challenges from that address that answer no request of this client's
// must neither be echoed nor spend the pace that the real one needs. The
// challenge of the request before the latest still counts, as it may be in
// flight across a new request; older ones do not.
TEST_F(FindEnumeration, AChallengeWithAnotherNonceIsDroppedWithoutSpendingThePace) {
  UseTestClock(1000);
  const uint64_t before = Request();
  const uint64_t latest = Request();
  const uint64_t dropped = Observing() ? counters.challengesDropped.load() : 0;
  uint64_t forgeries = 0;
  for (uint64_t forged : {uint64_t{0}, latest ^ 1, before + 1, ~latest}) {
    if (forged == latest || forged == before) continue;
    Deliver(Challenge(0xF0F0, forged), asked());
    forgeries += 1;
  }
  EXPECT_TRUE(HostReceives(100).empty()) << "no echo of a forged challenge";
  if (Observing()) {
    EXPECT_EQ(counters.challengesDropped.load() - dropped, forgeries);
  }
  Deliver(Challenge(0xAAAA, latest), asked());
  const Bytes echo = HostReceives();
  ASSERT_EQ(TypeOf(echo), MSG_FIND_ECHO);
  EXPECT_EQ(LoadU64(&echo[4]), 0xAAAAu);

  gTestClockMs += kEchoGapMs;
  Deliver(Challenge(0xBBBB, before), asked());
  const Bytes previous = HostReceives();
  ASSERT_EQ(TypeOf(previous), MSG_FIND_ECHO);
  EXPECT_EQ(LoadU64(&previous[4]), 0xBBBBu);

  gTestClockMs += kEchoGapMs;
  Request();
  Deliver(Challenge(0xCCCC, before), asked());
  EXPECT_TRUE(HostReceives(100).empty()) << "two requests old";
}

// The host answers its plain enumeration while the answers that
// strangers share last: its find's challenge then goes unechoed, so the
// host is not asked for the same answer twice. A new request asks anew.
TEST_F(FindEnumeration, TheFindIsEchoedOnlyWhileThePlainEnumerationGoesUnanswered) {
  UseTestClock(1000);
  const Bytes info = SessionInfo(HostedDesc(1));
  const Bytes first = Challenge(7, Request());
  // Another host's answer leaves the asked one unanswered.
  Deliver(info, asked() ^ 0x01000000u);
  Deliver(first, asked());
  EXPECT_EQ(TypeOf(HostReceives()), MSG_FIND_ECHO);
  gTestClockMs += kEchoGapMs;
  Deliver(info, asked());
  Deliver(first, asked());
  EXPECT_TRUE(HostReceives(100).empty()) << "answered already";
  Deliver(Challenge(7, Request()), asked());
  EXPECT_EQ(TypeOf(HostReceives()), MSG_FIND_ECHO);
}

TEST_F(Enumeration, OnlyWholeAnswersOfTheApplicationAreKept) {
  const SessionDesc good = HostedDesc(1);
  SessionDesc other = good;
  // A change in the very last byte also catches a comparison that stops before the end of the
  // GUID.
  other.applicationGuid[15] ^= 1;
  Bytes longer = SessionInfo(good);
  longer.push_back(0);
  // Here the length field and the received size agree on 261, so the message is consistent in
  // itself and is refused for its size alone.
  StoreU16(&longer[2], 261);
  Bytes shorter = SessionInfo(good);
  // Here 260 bytes arrive but the field says 259, so checking the received size alone would not be
  // enough.
  StoreU16(&shorter[2], 259);
  Bytes wrongType = SessionInfo(good);
  StoreU16(&wrongType[0], MSG_JOIN_REPLY);
  // The received size is kept apart from the bytes, so that a whole message can be presented as a
  // frame that came in one byte short.
  struct Case {
    const char* what;
    Bytes msg;
    uint32_t received;
  };
  const Case ignored[] = {{"other application", SessionInfo(other), 260},
                          {"length 261", longer, 261},
                          {"length 259", shorter, 260},
                          {"other type", wrongType, 260},
                          {"frame too short", SessionInfo(good), 259}};
  for (const Case& c : ignored) {
    OnSessionInfo(c.msg.data(), c.received, LoopbackAddress(2));
    EXPECT_TRUE(InUse().empty()) << c.what;
  }
  const Bytes msg = SessionInfo(good);
  OnSessionInfo(msg.data(), 260, LoopbackAddress(2));
  ASSERT_EQ(InUse().size(), 1u);
  EXPECT_EQ(InUse()[0].senderAddress, LoopbackAddress(2));
  EXPECT_EQ(0, std::memcmp(&InUse()[0].sessionDesc, &good, 256));
}

TEST_F(Enumeration, ListKeepsTheFirst32SendersAndUpdatesEachInPlace) {
  // One sender more than there are entries: the 33rd finds the list full and is left out.
  for (uint8_t x = 1; x <= 33; ++x) {
    const Bytes msg = SessionInfo(HostedDesc(x));
    OnSessionInfo(msg.data(), 260, LoopbackAddress(x));
  }
  const Bytes update = SessionInfo(HostedDesc(5, 4));
  // A known sender is updated even while the list is full. Its entry stays at index 4, with the
  // player count going from 1 to 4.
  OnSessionInfo(update.data(), 260, LoopbackAddress(5));
  const auto entries = InUse();
  ASSERT_EQ(entries.size(), 32u);
  for (uint8_t i = 0; i < 32; ++i) {
    EXPECT_EQ(entries[i].senderAddress, LoopbackAddress(static_cast<uint8_t>(i + 1)));
    EXPECT_EQ(entries[i].sessionDesc.instanceGuid[0], i + 1);
  }
  EXPECT_EQ(entries[4].sessionDesc.currentPlayers, 4u);
}

TEST_F(Enumeration, TheAskedHostFindsRoomAfter32StrangersAndCanBeJoined) {
  // 32 strangers answer first (forged sources need no return path), then the
  // host the enumeration was sent to, and then one more stranger.
  const uint32_t asked = State().startup.serverIp.load();
  // Addresses 3 to 34 are 32 senders, which fills the list before the asked host answers.
  for (uint8_t x = 3; x <= 34; ++x) {
    const Bytes msg = SessionInfo(HostedDesc(x));
    OnSessionInfo(msg.data(), 260, LoopbackAddress(x));
  }
  const Bytes hosted = SessionInfo(HostedDesc(0xAA));
  OnSessionInfo(hosted.data(), 260, asked);
  const Bytes late = SessionInfo(HostedDesc(35));
  // This stranger meets a full list and must not push out the asked host, which now holds the last
  // entry.
  OnSessionInfo(late.data(), 260, LoopbackAddress(35));
  const Bytes update = SessionInfo(HostedDesc(0xAA, 3));
  // A second answer must update the host's entry, with 3 players instead of 1, and not claim
  // another one.
  OnSessionInfo(update.data(), 260, asked);

  // It took the latest stranger's entry, once: 32 entries, one per sender.
  const auto entries = InUse();
  ASSERT_EQ(entries.size(), kSessionListLength);
  std::set<uint32_t> senders;
  for (const SessionListEntry& entry : entries) senders.insert(entry.senderAddress);
  EXPECT_EQ(senders.size(), kSessionListLength);
  // Checks the first 31 entries, which still hold strangers 3 to 33. Stranger 34 was the one that
  // gave way.
  for (uint8_t i = 0; i + 1u < kSessionListLength; ++i) {
    EXPECT_EQ(entries[i].senderAddress, LoopbackAddress(static_cast<uint8_t>(i + 3)));
  }
  EXPECT_EQ(entries.back().senderAddress, asked);
  EXPECT_EQ(entries.back().sessionDesc.currentPlayers, 3u);

  // It is reported, and a join of its instance goes to it.
  ReportSessions(State().enumeration, false);
  {
    // The callback takes the same lock, so it is held only for these checks and released before
    // the library is called again.
    std::lock_guard<std::mutex> hold(seen_.lock);
    ASSERT_EQ(seen_.sessions.size(), kSessionListLength);
    EXPECT_EQ(seen_.sessions.back().instanceGuid[0], 0xAA);
  }
  SessionDesc want = HostedDesc(0xAA);
  // Pending is the good outcome here: the session was found and a request is on its way. The
  // description still says 1 player while the list says 3, so that count plays no part in finding
  // it.
  ASSERT_EQ(JoinSession(&want), TARN_ERR_JOIN_PENDING);
  EXPECT_EQ(TypeOf(HostReceives()), MSG_JOIN_REQUEST);
  EXPECT_EQ(CancelJoin(), TARN_OK);
}

TEST_F(Enumeration, EnumSessionsChecksInOrder) {
  SessionDesc d = HostedDesc(1);
  EXPECT_EQ(tarn_EnumSessions(nullptr, 0, Record, 1, 0), TARN_ERR_INVALID_PARAM);
  EXPECT_EQ(tarn_EnumSessions(&d, 0, nullptr, 1, 0), TARN_ERR_INVALID_PARAM);
  // Set by hand, with no session behind it, and put back at once so that the later checks are
  // reached.
  State().session.inSession.store(1);
  EXPECT_EQ(tarn_EnumSessions(&d, 0, Record, 1, 0), TARN_ERR_IN_SESSION);
  State().session.inSession.store(0);
  EXPECT_EQ(State().enumeration.enumThread.running.load(), 0u);
  EXPECT_EQ(tarn_StopEnumSessions(), TARN_ERR_ENUM_NOT_RUNNING);
  ASSERT_EQ(CloseTcpip(), TARN_OK);
  EXPECT_EQ(tarn_EnumSessions(&d, 0, Record, 1, 0), TARN_ERR_TCPIP_NOT_STARTED);
  EXPECT_EQ(tarn_StopEnumSessions(), TARN_ERR_TCPIP_NOT_STARTED);
  Close();
  // After Close, TCP/IP is down as well, yet the answer is that the library is not initialized, so
  // that check comes first.
  EXPECT_EQ(tarn_EnumSessions(&d, 0, Record, 1, 0), TARN_ERR_NOT_INITIALIZED);
  EXPECT_EQ(tarn_StopEnumSessions(), TARN_ERR_NOT_INITIALIZED);
  ASSERT_EQ(Init(), TARN_OK);
}

// Picks out the enumeration thread by its address, so that the fault touches no other thread.
bool FailEnumThread(const LibraryThread& t) { return &t == &State().enumeration.enumThread; }

TEST_F(Enumeration, AnEnumThreadThatCannotStartLeavesNothingRunning) {
  SessionDesc d = HostedDesc(1);
  SetStartFaultForTesting(FailEnumThread);
  EXPECT_EQ(EnumSessions(&d, Record, 1), TARN_ERR_OUT_OF_MEMORY);
  // Removed before the later start, which has to succeed.
  SetStartFaultForTesting(nullptr);
  EXPECT_EQ(State().enumeration.enumThread.running.load(), 0u);
  EXPECT_FALSE(State().enumeration.enumThread.thread.joinable());
  EXPECT_EQ(StopEnumSessions(), TARN_ERR_ENUM_NOT_RUNNING);
  // A failed start must not have sent a request either.
  EXPECT_TRUE(HostReceives(50).empty());
  ASSERT_EQ(EnumSessions(&d, Record, 1), TARN_OK);
  EXPECT_EQ(TypeOf(HostReceives()), MSG_ENUM_SESSIONS);
  EXPECT_EQ(StopEnumSessions(), TARN_OK);
}

// What every call that the callback rules refuse gave from inside a
// callback, per call site: 0 not yet called there, 1 all refused with 7 and
// no report again from inside, 2 otherwise.
std::atomic<uint32_t> gFromEnumThread{0};
std::atomic<uint32_t> gFromCallingThread{0};
// Set by the test before the enumeration starts, since the callback compares against it from
// either thread.
std::thread::id gCallingThread;
// Counted per thread, so that callbacks running on two threads at once are not mistaken for one
// inside the other.
thread_local uint32_t tCallbackDepth = 0;

// Tries each call once per thread, on the first callback there, and leaves the verdict for the
// test to read. Later callbacks find a verdict and do nothing more.
void TARN_CALL CallEveryRefusedCall(SessionDesc* desc, uint32_t) {
  std::atomic<uint32_t>& site =
      std::this_thread::get_id() == gCallingThread ? gFromCallingThread : gFromEnumThread;
  tCallbackDepth += 1;
  if (tCallbackDepth == 1 && site.load() == 0) {
    SessionDesc join = *desc;
    join.size = TARN_SESSION_DESC_SIZE;
    SessionDesc hosted = HostedDesc(7);
    // The calls run in the order written. Each must be refused without effect, or the ones after
    // it would meet a library in another state.
    const uint32_t results[] = {StopEnumSessions(), InitTcpip(nullptr), CloseTcpip(),
                                Init(),             Close(),            JoinSession(&join),
                                HostSession(hosted), EnumSessions(&join, CallEveryRefusedCall, 0)};
    bool refused = true;
    for (uint32_t r : results) refused = refused && r == TARN_ERR_ENUM_RUNNING;
    site = refused ? 1 : 2;
  } else if (tCallbackDepth > 1) {
    site = 2;
  }
  tCallbackDepth -= 1;
}

TEST_F(Enumeration, RunningEnumerationReportsAnswersUntilStoppedAndKeepsTheList) {
  SessionDesc d{};
  std::memcpy(d.applicationGuid, kApp, 16);
  d.size = 3;  // not tested
  ASSERT_EQ(EnumSessions(&d, Record, 42), TARN_OK);
  // Waiting for the request shows that the thread is running before the host answers it.
  EXPECT_EQ(TypeOf(HostReceives()), MSG_ENUM_SESSIONS);

  SessionDesc hosted = HostedDesc(9, 2);
  hosted.flags = TARN_SESSION_PASSWORD_REQUIRED;
  Host().Send(SessionInfo(hosted), libraryPort_);
  const uint32_t start = RealClockMs();
  while (seen_.calls.load() == 0 && RealClockMs() - start < 3000) SleepMs(5);
  ASSERT_GT(seen_.calls.load(), 0u);

  // A second call reports on this thread through the first call's callback.
  const uint32_t before = seen_.calls.load();
  EXPECT_EQ(EnumSessions(&d, Record, 5), TARN_ERR_ENUM_RUNNING);
  // At least one more and not exactly one, because the enumeration thread may report at the same
  // moment.
  EXPECT_GE(seen_.calls.load(), before + 1);
  EXPECT_EQ(StopEnumSessions(), TARN_OK);
  EXPECT_EQ(State().enumeration.enumThread.running.load(), 0u);
  EXPECT_FALSE(State().enumeration.enumThread.thread.joinable());
  {
    std::lock_guard<std::mutex> hold(seen_.lock);
    // Still 42: the refused second call brought the context 5, which must not replace that of the
    // running enumeration.
    EXPECT_EQ(seen_.lastContext, 42u);
    EXPECT_EQ(seen_.sessions.back().instanceGuid[0], 9);
    EXPECT_EQ(seen_.sessions.back().currentPlayers, 2u);
  }
  const uint32_t stopped = seen_.calls.load();
  // Leaves time in which a thread that had not really ended would report again.
  SleepMs(60);
  EXPECT_EQ(seen_.calls.load(), stopped);
  // Stopping ends the reports but keeps the list, from which a session can still be joined.
  ASSERT_EQ(InUse().size(), 1u);
  EXPECT_EQ(StopEnumSessions(), TARN_ERR_ENUM_NOT_RUNNING);

  // A new enumeration starts with an empty list.
  ASSERT_EQ(EnumSessions(&d, Record, 42), TARN_OK);
  EXPECT_TRUE(InUse().empty());
  EXPECT_EQ(StopEnumSessions(), TARN_OK);
}

TEST_F(Enumeration, CallsFromTheCallbackAreRefusedOnEitherThread) {
  // These globals outlast a test, so a verdict from an earlier run has to be wiped.
  gFromEnumThread = 0;
  gFromCallingThread = 0;
  gCallingThread = std::this_thread::get_id();
  SessionDesc d{};
  std::memcpy(d.applicationGuid, kApp, 16);
  ASSERT_EQ(EnumSessions(&d, CallEveryRefusedCall, 0), TARN_OK);
  Host().Send(SessionInfo(HostedDesc(3)), libraryPort_);
  const uint32_t start = RealClockMs();
  while (gFromEnumThread.load() == 0 && RealClockMs() - start < 3000) SleepMs(5);
  EXPECT_EQ(gFromEnumThread.load(), 1u);
  // The second call reports on this thread: a shutdown from there would free
  // the list while it is being reported.
  EXPECT_EQ(EnumSessions(&d, Record, 0), TARN_ERR_ENUM_RUNNING);
  // That second call passed Record, but the report went to the callback of the running
  // enumeration, which is how this verdict came about.
  EXPECT_EQ(gFromCallingThread.load(), 1u);
  // From here on the checks show that the refused calls changed nothing: the library is still up,
  // the enumeration runs, no session was joined or hosted, and the answer is still listed.
  EXPECT_EQ(State().startup.initialized, 1u);
  EXPECT_EQ(State().startup.tcpipStarted, 1u);
  EXPECT_EQ(State().enumeration.enumThread.running.load(), 1u);
  EXPECT_EQ(State().session.inSession.load(), 0u);
  EXPECT_EQ(InUse().size(), 1u);
  EXPECT_EQ(StopEnumSessions(), TARN_OK);
}

TEST_F(Enumeration, UnresolvedHostSendsNothingAndFindsNoLocalSession) {
  // A host on this machine, where a datagram to 0.0.0.0 would arrive
  // (127.0.0.1, under wine too), at the library's destination port; it
  // answers whatever reaches it. The port is its own: under wine a socket on
  // 127.0.0.1 takes its port on every address, the fake host's too.
  TestPeer local(TestPeer::At{MakeAddress(127, 0, 0, 1)}, 0);
  ASSERT_TRUE(local.IsOpen());
  ASSERT_EQ(CloseTcpip(), TARN_OK);
  ASSERT_EQ(SetPorts(0, local.Port()), TARN_OK);
  ASSERT_EQ(InitTcpip("no..such.host.invalid"), TARN_OK);
  ASSERT_EQ(GetLocalPort(transportState.receiveSocket, &libraryPort_), 0u);
  ASSERT_EQ(State().startup.serverIp.load(), 0u);
  SessionDesc d{};
  std::memcpy(d.applicationGuid, kApp, 16);
  ASSERT_EQ(EnumSessions(&d, Record, 0), TARN_OK);
  // The first request leaves as the thread starts.
  std::optional<PeerFrame> asked = local.Receive(500);
  if (asked) local.Send(SessionInfo(HostedDesc(4)), libraryPort_);
  SleepMs(100);
  EXPECT_EQ(StopEnumSessions(), TARN_OK);
  EXPECT_FALSE(asked.has_value());
  EXPECT_TRUE(InUse().empty());
  EXPECT_EQ(seen_.calls.load(), 0u);
}

TEST_F(Enumeration, CloseTcpipAndCloseStopARunningEnumeration) {
  SessionDesc d{};
  std::memcpy(d.applicationGuid, kApp, 16);
  ASSERT_EQ(EnumSessions(&d, Record, 0), TARN_OK);
  // Stops the enumeration without a call to StopEnumSessions, and leaves the library initialized,
  // so InitTcpip alone is enough to go on.
  EXPECT_EQ(CloseTcpip(), TARN_OK);
  EXPECT_EQ(State().enumeration.enumThread.running.load(), 0u);
  ASSERT_EQ(InitTcpip(nullptr), TARN_OK);
  ASSERT_EQ(EnumSessions(&d, Record, 0), TARN_OK);
  // A repeated start-up stops it too, before the host address changes.
  ASSERT_EQ(InitTcpip("127.0.0.2"), TARN_OK);
  EXPECT_EQ(State().enumeration.enumThread.running.load(), 0u);
  ASSERT_EQ(EnumSessions(&d, Record, 0), TARN_OK);
  EXPECT_EQ(Close(), TARN_OK);
  EXPECT_EQ(State().enumeration.enumThread.running.load(), 0u);
  // Close gives up the list itself, where StopEnumSessions keeps it.
  EXPECT_EQ(State().enumeration.sessionList, nullptr);
  ASSERT_EQ(Init(), TARN_OK);
}

}  // namespace
}  // namespace tarn::test
