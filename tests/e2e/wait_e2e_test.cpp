// tarn_WaitForMessage through the shared library: it returns at once for a
// message already waiting, as soon as a datagram brings one, when the
// session ends and at its time-out, on the host and on a client (a second
// process, this program again); a flood of garbage never holds it past its
// time-out. The bounds are generous: a loaded machine passes them, a wait
// that sleeps through a message or overruns its time-out does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/child_scenario.h"
#include "support/port_holder.h"
#include "support/session_join.h"
#include "support/test_peer.h"
#include "tarn/tarn.h"

namespace {

using Clock = std::chrono::steady_clock;
using tarn::test::Arg;

const uint8_t kApp[16] = {0x3A, 0x17, 0xE0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
const uint8_t kInstance[16] = {0x3A, 0x17, 0xE0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x99};

// A wait that ends "at once" ends within kAtOnceMs of the moment it could;
// one that runs to its time-out ends no more than kEarlyMs before it (the
// library's clock counts whole milliseconds) and within kLateMs after it.
constexpr int64_t kAtOnceMs = 1000;
constexpr int64_t kEarlyMs = 10;
constexpr int64_t kLateMs = 1500;
// How long the host holds an answer that the client waits for.
constexpr int kHeldMs = 300;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// One wait: what it is given, what it must return, and in what time.
struct WaitCase {
  const char* what;
  uint32_t timeoutMs;
  uint32_t result;
  int64_t minMs;
  int64_t maxMs;
};

// A time-out beyond the longest waits the longest.
WaitCase RunsToItsTimeOut(const char* what, uint32_t timeoutMs) {
  const int64_t waits = std::min<int64_t>(timeoutMs, TARN_WAIT_LONGEST_MS);
  return {what, timeoutMs, TARN_ERR_NO_MESSAGE, waits - kEarlyMs, waits + kLateMs};
}
WaitCase EndsAtOnce(const char* what, uint32_t timeoutMs, int64_t afterMs = 0) {
  return {what, timeoutMs, TARN_OK, 0, afterMs + kAtOnceMs};
}

void ExpectWait(const WaitCase& c) {
  const auto start = Clock::now();
  const uint32_t r = tarn_WaitForMessage(c.timeoutMs);
  const int64_t ms = MsSince(start);
  EXPECT_EQ(r, c.result) << c.what;
  EXPECT_GE(ms, c.minMs) << c.what;
  EXPECT_LE(ms, c.maxMs) << c.what;
}

// Puts a notice in the host's queue without any datagram: the host's own
// player destroyed.
void QueueAHostNotice() {
  PlayerDesc own{};
  std::strcpy(own.name, "the host's own");
  PlayerId id = 0;
  ASSERT_EQ(tarn_CreatePlayer(&id, &own, 0), TARN_OK);
  ASSERT_EQ(tarn_DestroyPlayer(id), TARN_OK);
}

// Takes the one message that waits, expecting its tag and its first bytes,
// and then finds none: the waits before took nothing.
void ExpectOneMessage(uint32_t tag, const std::vector<uint8_t>& starts, const char* what) {
  std::vector<uint8_t> buffer(TARN_MAX_PAYLOAD);
  uint32_t size = 0;
  uint32_t got = 0xDEADu;
  ASSERT_EQ(tarn_GetMessage(buffer.data(), &size, &got), TARN_OK) << what;
  EXPECT_EQ(got, tag) << what;
  ASSERT_GE(size, starts.size()) << what;
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + starts.size()), starts) << what;
  EXPECT_EQ(tarn_GetMessage(buffer.data(), &size, &got), TARN_ERR_NO_MESSAGE) << what << ": one more";
}

// A notice's first bytes: its type and its length, little-endian.
std::vector<uint8_t> NoticeStart(uint16_t type, uint16_t length) {
  return {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(length),
          static_cast<uint8_t>(length >> 8)};
}

// The notice of QueueAHostNotice.
const std::vector<uint8_t> kDestroyedNotice = NoticeStart(TARN_MSG_PLAYER_DESTROYED, 8);

SessionDesc Session() { return tarn::test::SessionOf(kApp, kInstance); }

// ---- The host alone ------------------------------------------------------------

class HostWait : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = tarn::test::FreePortSequence(1, 1);
    ASSERT_NE(port_, 0u);
    ASSERT_EQ(tarn_Init(), TARN_OK);
    ASSERT_EQ(tarn_SetPorts(port_, sink_.Port()), TARN_OK);
    ASSERT_EQ(tarn_InitTCPIP(nullptr), TARN_OK);
    SessionDesc d = Session();
    ASSERT_EQ(tarn_HostSession(&d), TARN_OK);
  }
  void TearDown() override { tarn_Close(); }

  tarn::test::TestPeer sink_{2};  // the port the host answers to
  uint16_t port_ = 0;  // the host's receive port
};

TEST_F(HostWait, ReturnsAtOnceForAWaitingMessageAndAtItsTimeOutOtherwise) {
  const WaitCase nothingWaits[] = {
      RunsToItsTimeOut("nothing waits: 0 only tests", 0),
      RunsToItsTimeOut("nothing waits", 200),
  };
  for (const WaitCase& c : nothingWaits) ExpectWait(c);
  QueueAHostNotice();
  const WaitCase aNoticeWaits[] = {
      EndsAtOnce("a notice waits: 0 tests and finds it", 0),
      EndsAtOnce("a notice waits: the longest time-out", TARN_WAIT_LONGEST_MS),
      EndsAtOnce("a notice waits: a time-out beyond the longest, with no overflow", 0xFFFFFFFFu),
  };
  for (const WaitCase& c : aNoticeWaits) ExpectWait(c);
  ExpectOneMessage(0, kDestroyedNotice, "the host's notice");
}

// Datagrams that hold no message (random bytes: no frame whose check value
// holds) reach the host's socket but bring nothing to take: every wait still
// runs to its time-out and no further, and a notice queued meanwhile still
// ends the next wait at once.
TEST_F(HostWait, AFloodOfGarbageNeverHoldsAWaitPastItsTimeOut) {
  tarn::test::TestPeer flooder(3);
  ASSERT_TRUE(flooder.IsOpen());
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> sent{0};
  std::thread flood([&] {
    std::mt19937 random(27);
    tarn::test::Bytes garbage;
    while (!stop.load(std::memory_order_relaxed)) {
      garbage.resize(1 + random() % 96);
      for (uint8_t& b : garbage) b = static_cast<uint8_t>(random());
      if (flooder.SendRaw(garbage, port_) == 0) sent.fetch_add(1, std::memory_order_relaxed);
    }
  });
  for (int i = 0; i < 20; ++i) ExpectWait(RunsToItsTimeOut("a wait under a flood", 50));
  QueueAHostNotice();
  ExpectWait(EndsAtOnce("a notice waits under a flood", 0xFFFFFFFFu));
  stop = true;
  flood.join();
  ExpectOneMessage(0, kDestroyedNotice, "the host's notice");
  EXPECT_GT(sent.load(), 1000u) << "the flood hardly flowed";
}

// A time-out beyond the longest waits the longest and no more: about 5 s in
// real time, so it runs with the longer tests.
TEST_F(HostWait, SoakATimeOutBeyondTheLongestWaitsTheLongest) {
  ExpectWait(RunsToItsTimeOut("nothing waits: 0xFFFFFFFF", 0xFFFFFFFFu));
}

// ---- A client and its host, two processes --------------------------------------

// The client's asks: a kind, then the moment it left (the steady clock,
// which every process of the machine shares), so that the host can tell how
// soon its own wait handed the ask over.
constexpr uint8_t kLater = 'L';  // answer after kHeldMs
constexpr uint8_t kNow = 'N';    // answer at once
constexpr uint8_t kClose = 'C';  // close the session after kHeldMs
constexpr uint32_t kAskSize = 9;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void SendAsk(uint8_t kind) {
  uint8_t ask[kAskSize] = {kind};
  const int64_t now = NowNs();
  std::memcpy(ask + 1, &now, sizeof now);
  ASSERT_EQ(tarn_SendToServer(ask, sizeof ask), TARN_OK);
}

int64_t AskAgeMs(const uint8_t* ask) {
  int64_t then = 0;
  std::memcpy(&then, ask + 1, sizeof then);
  return (NowNs() - then) / 1000000;
}

// The client process's part, WaitClient.Scenario: each step asks the host
// for something (or not), waits, and with `take` takes the message that
// ended the wait: the answer to the last ask, or the session's end.
struct ClientStep {
  uint8_t ask;  // 0: none
  WaitCase wait;
  bool take;
};

void ClientScenario() {
  const auto receivePort = static_cast<uint16_t>(std::atoi(Arg("--client").c_str()));
  const auto sendPort = static_cast<uint16_t>(std::atoi(Arg("--to").c_str()));
  ASSERT_EQ(tarn_Init(), TARN_OK);
  ASSERT_EQ(tarn_SetPorts(receivePort, sendPort), TARN_OK);
  ASSERT_EQ(tarn_InitTCPIP("127.0.0.1"), TARN_OK);
  ASSERT_EQ(tarn::test::EnumerateAndJoin(kApp, kInstance), TARN_OK);
  PlayerDesc me{};
  std::strcpy(me.name, "a waiting client");
  PlayerId id = 0;
  ASSERT_EQ(tarn_CreatePlayer(&id, &me, 0), TARN_OK);
  PlayerId server = 0;
  ASSERT_EQ(tarn_GetServerId(&server), TARN_OK);

  const ClientStep steps[] = {
      {kLater, EndsAtOnce("the host's data come later: 0xFFFFFFFF waits for them", 0xFFFFFFFFu, kHeldMs), true},
      {0, RunsToItsTimeOut("nothing comes", 200), false},
      {kNow, EndsAtOnce("the host's data come at once", TARN_WAIT_LONGEST_MS), false},
      {0, EndsAtOnce("the data already wait: 0xFFFFFFFF returns at once", 0xFFFFFFFFu), false},
      {0, EndsAtOnce("the data already wait: 0 tests and finds them", 0), true},
      {kClose, EndsAtOnce("the host closes the session later: its notice ends the wait", TARN_WAIT_LONGEST_MS,
                          kHeldMs),
       true},
  };
  uint8_t asked = 0;
  for (const ClientStep& step : steps) {
    if (step.ask != 0) SendAsk(asked = step.ask);
    ExpectWait(step.wait);
    if (!step.take) continue;
    if (asked == kClose) {
      ExpectOneMessage(0, NoticeStart(TARN_MSG_SESSION_CLOSED, 4), "the session's end");
    } else {
      ExpectOneMessage(server, {asked}, step.wait.what);
    }
  }
  EXPECT_EQ(tarn_CloseSession(), TARN_OK);
  EXPECT_EQ(tarn_WaitForMessage(0), TARN_ERR_NO_SESSION);
  EXPECT_EQ(tarn_Close(), TARN_OK);
}

// The host answers the client's asks, waiting for each in its own
// tarn_WaitForMessage with the longest time-out: an ask that reaches the
// host's hands long after it left is one the wait slept through.
TEST(WaitPair, EachWaitEndsAsItsMessageComesOnTheHostAndOnAClient) {
#ifdef _WIN32
  GTEST_SKIP() << "the host reads the client's clock, which Linux processes share";
#endif
  const uint16_t hostPort = tarn::test::FreePortSequence(2, 1);
  ASSERT_NE(hostPort, 0u);
  const auto clientPort = static_cast<uint16_t>(hostPort + 1);
  ASSERT_EQ(tarn_Init(), TARN_OK);
  ASSERT_EQ(tarn_SetPorts(hostPort, clientPort), TARN_OK);
  ASSERT_EQ(tarn_InitTCPIP(nullptr), TARN_OK);
  SessionDesc d = Session();
  ASSERT_EQ(tarn_HostSession(&d), TARN_OK);

  const std::string log = "wait_e2e_client_" + std::to_string(hostPort) + ".log";
  tarn::tool::ChildProcess child;
  ASSERT_TRUE(tarn::tool::SpawnProcess({tarn::test::ThisProgram(), "--gtest_filter=WaitClient.Scenario", "--client",
                                        std::to_string(clientPort), "--to", std::to_string(hostPort)},
                                       log, &child));
  std::vector<uint8_t> buffer(TARN_MAX_PAYLOAD);
  std::string asks;
  bool open = true;
  bool exited = false;
  int exitCode = -1;
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (open && !exited && Clock::now() < end) {
    exited = tarn::tool::WaitProcess(child, 0, &exitCode);
    tarn_WaitForMessage(TARN_WAIT_LONGEST_MS);
    uint32_t size = 0;
    uint32_t tag = 0;
    while (open && tarn_GetMessage(buffer.data(), &size, &tag) == TARN_OK) {
      if (tag == 0 || size != kAskSize) continue;
      const uint8_t kind = buffer[0];
      asks += static_cast<char>(kind);
      EXPECT_LT(AskAgeMs(buffer.data()), kAtOnceMs) << "the ask " << kind << " reached the host late";
      if (kind != kNow) Pause(kHeldMs);
      if (kind == kClose) {
        EXPECT_EQ(tarn_CloseSession(), TARN_OK);
        open = false;
      } else {
        EXPECT_EQ(tarn_SendToClient(&kind, 1, tag), TARN_OK);
      }
    }
  }
  if (!exited) exited = tarn::tool::WaitProcess(child, 20000, &exitCode);
  if (!exited) tarn::tool::KillProcess(child);
  EXPECT_EQ(exitCode, 0) << tarn::test::ReadFileText(log);
  EXPECT_EQ(asks, "LNC");
  std::remove(log.c_str());
  tarn_Close();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!Arg("--client").empty()) tarn::test::RegisterChildScenario("WaitClient", ClientScenario);
  return RUN_ALL_TESTS();
}
