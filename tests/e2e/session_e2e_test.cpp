// Library against library: this process hosts a session and starts the
// client as a second process (this program again, or its Windows build under
// wine), which walks through enumerating, refused and accepted joins, its
// player, data both ways, leaving, and the host closing. Both sides wait
// for their messages in tarn_WaitForMessage.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/child_scenario.h"
#include "support/port_holder.h"
#include "tarn/tarn.h"

namespace {

using Clock = std::chrono::steady_clock;

const uint8_t kApp[16] = {0x7A, 0x72, 0x6E, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
const uint8_t kInstance[16] = {0x5E, 0x55, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42};
const char kPassword[] = "open sesame";

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

using tarn::test::Arg;

// ---- The client process ----------------------------------------------------

struct Found {
  std::atomic<uint32_t> count{0};
  SessionDesc last{};
  std::atomic<uint32_t> copied{0};
};
Found gFound;

void TARN_CALL OnSession(SessionDesc* desc, uint32_t context) {
  if (context != 0x5E55 || gFound.copied.load() != 0) return;
  gFound.last = *desc;
  gFound.copied = 1;
  gFound.count++;
}

SessionDesc JoinDesc(const char* password) {
  SessionDesc d{};
  d.size = 256;
  std::memcpy(d.instanceGuid, kInstance, 16);
  std::memcpy(d.applicationGuid, kApp, 16);
  std::strncpy(d.password, password, sizeof d.password);
  return d;
}

uint32_t PollJoin(SessionDesc& d) {
  uint32_t r = tarn_JoinSession(&d);
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (r == TARN_ERR_JOIN_PENDING && Clock::now() < end) {
    Pause(20);
    r = tarn_JoinSession(&d);
  }
  return r;
}

// The next message within the time, waited for in tarn_WaitForMessage;
// false when none came.
bool NextMessage(std::vector<uint8_t>& buffer, uint32_t* size, uint32_t* tag, int ms = 5000) {
  buffer.resize(TARN_MAX_PAYLOAD);
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (tarn_GetMessage(buffer.data(), size, tag) == TARN_OK) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    const uint32_t r = tarn_WaitForMessage(static_cast<uint32_t>(left));
    if (r != TARN_OK && r != TARN_ERR_NO_MESSAGE) {
      ADD_FAILURE() << "tarn_WaitForMessage returned " << r;
      return false;
    }
  }
}

std::string Text(const std::vector<uint8_t>& b, uint32_t n) {
  return std::string(reinterpret_cast<const char*>(b.data()), n);
}

void EnumerateHost() {
  SessionDesc want{};
  std::memcpy(want.applicationGuid, kApp, 16);
  ASSERT_EQ(tarn_EnumSessions(&want, 0, OnSession, 0x5E55, 0), TARN_OK);
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (gFound.copied.load() == 0 && Clock::now() < end) Pause(10);
  ASSERT_EQ(tarn_StopEnumSessions(), TARN_OK);
  ASSERT_EQ(gFound.copied.load(), 1u) << "no session found";
}

// The client process's part, E2EClient.Scenario: registered by main in the
// client process only.
void ClientScenario() {
  const std::string ports = Arg("--client");
  const auto receivePort = static_cast<uint16_t>(std::atoi(ports.c_str()));
  const auto sendPort = static_cast<uint16_t>(std::atoi(Arg("--to").c_str()));
  const bool expectFull = !Arg("--expect-full").empty();
  const auto serverId = static_cast<PlayerId>(std::strtoul(Arg("--server-id").c_str(), nullptr, 16));

  ASSERT_EQ(tarn_Init(), TARN_OK);
  ASSERT_EQ(tarn_SetPorts(receivePort, sendPort), TARN_OK);
  ASSERT_EQ(tarn_InitTCPIP("127.0.0.1"), TARN_OK);

  EnumerateHost();
  const SessionDesc& seen = gFound.last;
  EXPECT_EQ(seen.size, 256u);
  EXPECT_EQ(0, std::memcmp(seen.instanceGuid, kInstance, 16));
  EXPECT_STREQ(reinterpret_cast<const char*>(seen.appData), "e2e session");

  if (expectFull) {
    SessionDesc d = JoinDesc(kPassword);
    EXPECT_EQ(PollJoin(d), TARN_ERR_JOIN_REJECTED);
    EXPECT_EQ(tarn_Close(), TARN_OK);
    return;
  }
  EXPECT_NE(seen.flags & TARN_SESSION_PASSWORD_REQUIRED, 0u);
  for (char c : seen.password) EXPECT_EQ(c, 0);
  EXPECT_EQ(seen.currentPlayers, 1u);

  // The refusal is handled as it arrives and no request follows it, so the
  // next join hears no stale answer.
  SessionDesc wrong = JoinDesc("open sesam");
  EXPECT_EQ(PollJoin(wrong), TARN_ERR_WRONG_PASSWORD);

  for (int round = 0; round < 2; ++round) {
    SessionDesc right = JoinDesc(kPassword);
    ASSERT_EQ(tarn_JoinSession(&right), TARN_ERR_JOIN_PENDING);
    ASSERT_EQ(PollJoin(right), TARN_OK);
    // Returned once: the next call would start a join while joined.
    EXPECT_EQ(tarn_JoinSession(&right), TARN_ERR_IN_SESSION);
    PlayerId server = 0;
    ASSERT_EQ(tarn_GetServerId(&server), TARN_OK);
    EXPECT_EQ(server, serverId);

    PlayerDesc me{};
    std::snprintf(me.name, sizeof me.name, "client-%d", round);
    const char data[] = "player data";
    me.playerData = data;
    me.playerDataSize = sizeof data;
    PlayerId id = 0;
    ASSERT_EQ(tarn_CreatePlayer(&id, &me, 0), TARN_OK);
    PlayerDesc named{};
    ASSERT_EQ(tarn_GetPlayerName(id, &named), TARN_OK);
    EXPECT_STREQ(named.name, me.name);

    // The host answers every message with its own view of the sender.
    const std::string hello = round == 0 ? "hello" : "close";
    ASSERT_EQ(tarn_SendToServer(reinterpret_cast<const uint8_t*>(hello.data()),
                                static_cast<uint32_t>(hello.size())), TARN_OK);
    std::vector<uint8_t> buffer;
    uint32_t size = 0;
    uint32_t tag = 0;
    ASSERT_TRUE(NextMessage(buffer, &size, &tag));
    EXPECT_EQ(tag, serverId);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%08X:%s", static_cast<unsigned>(id), hello.c_str());
    EXPECT_EQ(Text(buffer, size), expected);

    if (round == 0) {
      EXPECT_EQ(tarn_DestroyPlayer(id), TARN_OK);
      EXPECT_EQ(tarn_CloseSession(), TARN_OK);
      EXPECT_EQ(tarn_GetMessage(buffer.data(), &size, &tag), TARN_ERR_NO_SESSION);
      continue;
    }
    // "close" makes the host end the session.
    ASSERT_TRUE(NextMessage(buffer, &size, &tag));
    EXPECT_EQ(tag, 0u);
    ASSERT_EQ(size, 4u);
    EXPECT_EQ(Le16(buffer.data()), TARN_MSG_SESSION_CLOSED);
    PlayerId again = 0;
    EXPECT_EQ(tarn_CreatePlayer(&again, &me, 0), TARN_ERR_PLAYER_NOT_CREATED);
    EXPECT_EQ(tarn_CloseSession(), TARN_OK);
  }
  EXPECT_EQ(tarn_Close(), TARN_OK);
}

// ---- Delivery with the real clock ------------------------------------------

// Messages of the delivery scenario: a tag byte, then the sender's reading of
// the monotonic clock (one clock for every process of the machine).
constexpr uint8_t kStamp = 'S';
constexpr uint8_t kGo = 'G';
constexpr uint8_t kEnd = 'E';
constexpr int kDeliveries = 100;
// Far below the 5 and 10 ms passes of threads that sleep between passes.
constexpr double kDeliveryMedianBoundMs = 3.0;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

std::vector<uint8_t> Stamped() {
  std::vector<uint8_t> m(9);
  m[0] = kStamp;
  const int64_t now = NowNs();
  std::memcpy(&m[1], &now, sizeof now);
  return m;
}

double AgeMs(const uint8_t* m) {
  int64_t then = 0;
  std::memcpy(&then, m + 1, sizeof then);
  return static_cast<double>(NowNs() - then) / 1e6;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 1e9;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Polls tarn_GetMessage closely, as a game loop that services often does.
bool NextMessageSoon(std::vector<uint8_t>& buffer, uint32_t* size, uint32_t* tag, int ms = 5000) {
  buffer.resize(TARN_MAX_PAYLOAD);
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (tarn_GetMessage(buffer.data(), size, tag) == TARN_OK) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return false;
}

// A child's start: the ports from its command line (the receive port after
// roleArg, the send port after --to), the host enumerated, joined with the
// password, and a player of the name created.
void JoinWithPlayer(const char* roleArg, const char* name) {
  const auto receivePort = static_cast<uint16_t>(std::atoi(Arg(roleArg).c_str()));
  const auto sendPort = static_cast<uint16_t>(std::atoi(Arg("--to").c_str()));
  ASSERT_EQ(tarn_Init(), TARN_OK);
  ASSERT_EQ(tarn_SetPorts(receivePort, sendPort), TARN_OK);
  ASSERT_EQ(tarn_InitTCPIP("127.0.0.1"), TARN_OK);
  EnumerateHost();
  SessionDesc right = JoinDesc(kPassword);
  ASSERT_EQ(PollJoin(right), TARN_OK);
  PlayerDesc me{};
  std::snprintf(me.name, sizeof me.name, "%s", name);
  PlayerId id = 0;
  ASSERT_EQ(tarn_CreatePlayer(&id, &me, 0), TARN_OK);
}

// The client process's part, E2EDelivery.Scenario: answers each stamped
// message of the host with one of its own, and judges the host's delays.
void DeliveryScenario() {
  JoinWithPlayer("--delivery", "delivery");
  if (::testing::Test::HasFatalFailure()) return;
  const uint8_t go = kGo;
  ASSERT_EQ(tarn_SendToServer(&go, 1), TARN_OK);
  std::vector<double> delays;
  std::vector<uint8_t> buffer;
  uint32_t size = 0;
  uint32_t tag = 0;
  while (NextMessageSoon(buffer, &size, &tag)) {
    if (tag == 0) continue;
    if (size == 1 && buffer[0] == kEnd) break;
    ASSERT_EQ(size, 9u);
    delays.push_back(AgeMs(buffer.data()));
    const std::vector<uint8_t> answer = Stamped();
    ASSERT_EQ(tarn_SendToServer(answer.data(), static_cast<uint32_t>(answer.size())), TARN_OK);
  }
  EXPECT_EQ(delays.size(), static_cast<size_t>(kDeliveries));
  EXPECT_LT(Median(delays), kDeliveryMedianBoundMs) << "host to client";
  std::printf("host to client: median %.3f ms over %zu messages\n", Median(delays), delays.size());
  EXPECT_EQ(tarn_CloseSession(), TARN_OK);
  EXPECT_EQ(tarn_Close(), TARN_OK);
}

// ---- Bursts and a full stream ---------------------------------------------

// A client that sends a tick's worth at once, then a steady 20,000 a second,
// numbered; the host reads them once per 16-ms frame.
constexpr uint8_t kNumbered = 'N';
constexpr uint32_t kBurst = 1000;
constexpr uint32_t kStreamPerSecond = 20000;
constexpr uint32_t kHostFrameMs = 16;

void SendNumbered(uint32_t seq) {
  uint8_t m[5] = {kNumbered};
  std::memcpy(m + 1, &seq, sizeof seq);
  ASSERT_EQ(tarn_SendToServer(m, sizeof m), TARN_OK);
}

// The client process's part, E2EBurst.Scenario.
void BurstScenario() {
  JoinWithPlayer("--burst", "burst");
  if (::testing::Test::HasFatalFailure()) return;
  uint32_t seq = 0;
  // A burst between two polls: no call of the library in between.
  while (seq < kBurst) SendNumbered(seq++);
  Pause(50);
  const auto start = Clock::now();
  while (seq < kBurst + kStreamPerSecond) {
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    const auto due = std::min(kBurst + kStreamPerSecond, kBurst + static_cast<uint32_t>(s * kStreamPerSecond) + 20);
    while (seq < due) SendNumbered(seq++);
    Pause(1);
  }
  const uint8_t end = kEnd;
  ASSERT_EQ(tarn_SendToServer(&end, 1), TARN_OK);
  // The host's word that it has read the end, or the time.
  std::vector<uint8_t> buffer;
  uint32_t size = 0;
  uint32_t tag = 0;
  while (NextMessage(buffer, &size, &tag, 10000) && !(tag != 0 && size == 1 && buffer[0] == kEnd)) {
  }
  EXPECT_EQ(tarn_CloseSession(), TARN_OK);
  EXPECT_EQ(tarn_Close(), TARN_OK);
}

// ---- The host process ------------------------------------------------------

struct HostView {
  std::vector<PlayerId> created;
  std::vector<PlayerId> destroyed;
  std::vector<PlayerId> dataTags;
  bool closeAsked = false;
};

class LibraryPair : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows build takes the client's part from the Linux host";
#endif
    // Free ports, so that tests in parallel do not meet.
    hostPort_ = tarn::test::FreePortSequence(2, 1);
    ASSERT_NE(hostPort_, 0u);
    clientPort_ = static_cast<uint16_t>(hostPort_ + 1);
    ASSERT_EQ(tarn_Init(), TARN_OK);
    ASSERT_EQ(tarn_SetPorts(hostPort_, clientPort_), TARN_OK);
    ASSERT_EQ(tarn_InitTCPIP(nullptr), TARN_OK);
  }
  void TearDown() override { tarn_Close(); }

  void Host(uint32_t maxPlayers) {
    SessionDesc d{};
    d.size = 256;
    d.maxPlayers = maxPlayers;
    std::strcpy(reinterpret_cast<char*>(d.appData), "e2e session");
    std::strcpy(d.password, kPassword);
    std::memcpy(d.instanceGuid, kInstance, 16);
    std::memcpy(d.applicationGuid, kApp, 16);
    ASSERT_EQ(tarn_HostSession(&d), TARN_OK);
    PlayerDesc server{};
    std::strcpy(server.name, "host");
    ASSERT_EQ(tarn_CreatePlayer(&serverId_, &server, TARN_PLAYER_SERVER), TARN_OK);
  }

  // Serves the client until it ends, waiting for its messages in
  // tarn_WaitForMessage: answers data with the sender's PlayerId and the
  // payload, and closes the session when asked to.
  void Serve(tarn::tool::ChildProcess& child, HostView& view, int* exitCode) {
    std::vector<uint8_t> buffer(TARN_MAX_PAYLOAD);
    const auto end = Clock::now() + std::chrono::seconds(60);
    bool open = true;
    while (Clock::now() < end) {
      if (tarn::tool::WaitProcess(child, 0, exitCode)) return;
      uint32_t size = 0;
      uint32_t tag = 0;
      while (open && tarn_GetMessage(buffer.data(), &size, &tag) == TARN_OK) {
        if (tag == 0) {
          const uint16_t type = Le16(buffer.data());
          if (type == TARN_MSG_PLAYER_CREATED) view.created.push_back(Le32(buffer.data() + 4));
          if (type == TARN_MSG_PLAYER_DESTROYED) view.destroyed.push_back(Le32(buffer.data() + 4));
          continue;
        }
        view.dataTags.push_back(tag);
        const std::string text(reinterpret_cast<const char*>(buffer.data()), size);
        char reply[128];
        std::snprintf(reply, sizeof reply, "%08X:%s", static_cast<unsigned>(tag), text.c_str());
        EXPECT_EQ(tarn_SendToClient(reinterpret_cast<const uint8_t*>(reply),
                                    static_cast<uint32_t>(std::strlen(reply)), tag), TARN_OK);
        if (text == "close") {
          view.closeAsked = true;
          // Let the answer leave before the session goes.
          Pause(100);
          EXPECT_EQ(tarn_CloseSession(), TARN_OK);
          open = false;
        }
      }
      // The wait's time-out bounds how late the client's end is seen.
      if (!open) {
        Pause(5);
      } else if (const uint32_t r = tarn_WaitForMessage(100); r != TARN_OK && r != TARN_ERR_NO_MESSAGE) {
        ADD_FAILURE() << "tarn_WaitForMessage returned " << r;
      }
    }
    tarn::tool::KillProcess(child);
    ADD_FAILURE() << "the client did not finish in time";
  }

  // Runs the client (prefix: e.g. wine and the Windows build) to its end.
  int RunClient(std::vector<std::string> command, bool expectFull, HostView& view) {
    char serverId[16];
    std::snprintf(serverId, sizeof serverId, "%08X", static_cast<unsigned>(serverId_));
    for (const std::string& a :
         {std::string("--gtest_filter=E2EClient.Scenario"), std::string("--client"),
          std::to_string(clientPort_), std::string("--to"), std::to_string(hostPort_),
          std::string("--server-id"), std::string(serverId)}) {
      command.push_back(a);
    }
    if (expectFull) {
      command.push_back("--expect-full");
      command.push_back("1");
    }
    const std::string log = "session_e2e_client_" + std::to_string(hostPort_) + ".log";
    tarn::tool::ChildProcess child;
    if (!tarn::tool::SpawnProcess(command, log, &child)) {
      ADD_FAILURE() << "cannot start " << command[0];
      return -1;
    }
    int exitCode = -1;
    Serve(child, view, &exitCode);
    EXPECT_EQ(exitCode, 0) << tarn::test::ReadFileText(log);
    std::remove(log.c_str());
    return exitCode;
  }

  // Starts this program again as the child of a scenario (E2EDelivery, ...)
  // whose flag carries its receive port, its output in log.
  bool StartChild(const char* scenario, const char* flag, const std::string& log,
                  tarn::tool::ChildProcess* child) {
    return tarn::tool::SpawnProcess({tarn::test::ThisProgram(), std::string("--gtest_filter=") + scenario + ".Scenario",
                                     flag, std::to_string(clientPort_), "--to", std::to_string(hostPort_)},
                                    log, child);
  }

  // Waits up to waitMs for a child that has not exited yet, kills it when it
  // does not, and expects it to have ended well, showing its log otherwise.
  void FinishChild(tarn::tool::ChildProcess& child, bool exited, int exitCode, uint32_t waitMs,
                   const std::string& log) {
    if (!exited) exited = tarn::tool::WaitProcess(child, waitMs, &exitCode);
    if (!exited) tarn::tool::KillProcess(child);
    EXPECT_EQ(exitCode, 0) << tarn::test::ReadFileText(log);
    std::remove(log.c_str());
  }

  void ExpectHostSawTheWholeScenario(const HostView& view) {
    ASSERT_EQ(view.created.size(), 2u);
    ASSERT_EQ(view.destroyed.size(), 1u);
    EXPECT_EQ(view.destroyed[0], view.created[0]);
    EXPECT_EQ(view.dataTags, view.created);
    EXPECT_TRUE(view.closeAsked);
  }

  uint16_t hostPort_ = 0;
  uint16_t clientPort_ = 0;
  PlayerId serverId_ = TARN_NO_PLAYER;
};

TEST_F(LibraryPair, LinuxClientWalksThroughTheWholeSession) {
  Host(4);
  HostView view;
  RunClient({tarn::test::ThisProgram()}, false, view);
  ExpectHostSawTheWholeScenario(view);
}

TEST_F(LibraryPair, FullHostRefusesTheJoin) {
  // One player entry: the host application's own, and no room for a client.
  Host(1);
  HostView view;
  RunClient({tarn::test::ThisProgram()}, true, view);
  EXPECT_TRUE(view.created.empty());
}

// A message the host application queues reaches the client process, and the
// client's reaches the host, as they are queued: the median delay of each
// direction over 100 messages is a small part of a pass of threads that
// sleep between passes.
TEST_F(LibraryPair, MessagesArriveAsTheyAreQueuedBothWays) {
  Host(4);
  const std::string log = "delivery_e2e_client_" + std::to_string(hostPort_) + ".log";
  tarn::tool::ChildProcess child;
  ASSERT_TRUE(StartChild("E2EDelivery", "--delivery", log, &child));
  std::vector<double> delays;
  std::vector<uint8_t> buffer;
  uint32_t size = 0;
  uint32_t tag = 0;
  PlayerId client = TARN_NO_PLAYER;
  int exitCode = -1;
  bool exited = false;
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (!exited && Clock::now() < end) {
    exited = tarn::tool::WaitProcess(child, 0, &exitCode);
    if (!NextMessageSoon(buffer, &size, &tag, 100) || tag == 0) continue;
    if (size == 1 && buffer[0] == kGo) {
      client = tag;
    } else if (size == 9 && buffer[0] == kStamp) {
      delays.push_back(AgeMs(buffer.data()));
    } else {
      continue;
    }
    Pause(2);
    if (delays.size() < static_cast<size_t>(kDeliveries)) {
      const std::vector<uint8_t> m = Stamped();
      ASSERT_EQ(tarn_SendToClient(m.data(), static_cast<uint32_t>(m.size()), client), TARN_OK);
    } else {
      const uint8_t done = kEnd;
      ASSERT_EQ(tarn_SendToClient(&done, 1, client), TARN_OK);
    }
  }
  FinishChild(child, exited, exitCode, 10000, log);
  EXPECT_EQ(delays.size(), static_cast<size_t>(kDeliveries));
  EXPECT_LT(Median(delays), kDeliveryMedianBoundMs) << "client to host";
}

// A burst of 1,000 sends between two polls reaches the host whole, and a
// host that reads once per 16-ms frame takes 20,000 messages a second
// without a ring drop: every numbered message arrives, in order.
TEST_F(LibraryPair, ABurstAndAFullStreamReachAHostReadOncePerFrame) {
  Host(4);
  const std::string log = "burst_e2e_client_" + std::to_string(hostPort_) + ".log";
  tarn::tool::ChildProcess child;
  ASSERT_TRUE(StartChild("E2EBurst", "--burst", log, &child));
  std::vector<uint8_t> buffer(TARN_MAX_PAYLOAD);
  uint32_t next = 0;
  uint32_t outOfOrder = 0;
  bool ended = false;
  int exitCode = -1;
  bool exited = false;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!ended && !exited && Clock::now() < deadline) {
    Pause(static_cast<int>(kHostFrameMs));
    exited = tarn::tool::WaitProcess(child, 0, &exitCode);
    uint32_t size = 0;
    uint32_t tag = 0;
    while (tarn_GetMessage(buffer.data(), &size, &tag) == TARN_OK) {
      if (tag == 0) continue;
      if (size == 1 && buffer[0] == kEnd) {
        ended = true;
        ASSERT_EQ(tarn_SendToClient(buffer.data(), 1, tag), TARN_OK);
      } else if (size == 5 && buffer[0] == kNumbered) {
        uint32_t seq = 0;
        std::memcpy(&seq, buffer.data() + 1, sizeof seq);
        if (seq != next) ++outOfOrder;
        next = seq + 1;
      }
    }
  }
  FinishChild(child, exited, exitCode, 20000, log);
  EXPECT_TRUE(ended);
  EXPECT_EQ(next, kBurst + kStreamPerSecond);
  EXPECT_EQ(outOfOrder, 0u);
}

#ifdef TARN_WIN32_E2E
TEST_F(LibraryPair, WindowsClientUnderWineWalksThroughTheWholeSession) {
  std::ifstream exe(TARN_WIN32_E2E);
  ASSERT_TRUE(exe.good()) << "no Windows build at " << TARN_WIN32_E2E;
  std::ifstream prefix(std::string(TARN_WINEPREFIX) + "/system.reg");
  ASSERT_TRUE(prefix.good()) << "no wine prefix at " << TARN_WINEPREFIX;
  tarn::tool::SetEnvironment("WINEPREFIX", TARN_WINEPREFIX);
  tarn::tool::SetEnvironment("WINEDEBUG", "-all");
  tarn::tool::SetEnvironment("WINEDLLOVERRIDES", "mscoree,mshtml=");
  struct StopWine {
    ~StopWine() { std::system("wineserver -k </dev/null >/dev/null 2>&1"); }
  } stopWine;
  // Both sides trace, each to a file of its own, so that each one's proof
  // of the other shows: a relative path, which wine keeps as it is.
  const std::string traces = "session_e2e_proof_" + std::to_string(hostPort_) + "_";
  ASSERT_EQ(tarn_Close(), TARN_OK);
  tarn::tool::SetEnvironment("TARN_TRACE", (traces + "%p.log").c_str());
  ASSERT_EQ(tarn_Init(), TARN_OK);
  ASSERT_EQ(tarn_SetPorts(hostPort_, clientPort_), TARN_OK);
  ASSERT_EQ(tarn_InitTCPIP(nullptr), TARN_OK);
  Host(4);
  HostView view;
  RunClient({"wine", TARN_WIN32_E2E}, false, view);
  tarn::tool::SetEnvironment("TARN_TRACE", "");
  ExpectHostSawTheWholeScenario(view);
  ASSERT_EQ(tarn_Close(), TARN_OK);
  bool clientProven = false;
  bool hostProven = false;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(traces, 0) != 0) continue;
    const std::string text = tarn::test::ReadFileText(entry.path().string());
    clientProven = clientProven || std::regex_search(text, std::regex("state  client [0-9.]+ proven"));
    hostProven = hostProven || std::regex_search(text, std::regex("state  host [0-9.]+ proven"));
    std::filesystem::remove(entry.path());
  }
  EXPECT_TRUE(clientProven) << "the Linux host never took the Windows client's keyed check";
  EXPECT_TRUE(hostProven) << "the Windows client never took the Linux host's keyed check";
}
#endif

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!Arg("--client").empty()) tarn::test::RegisterChildScenario("E2EClient", ClientScenario);
  if (!Arg("--delivery").empty()) tarn::test::RegisterChildScenario("E2EDelivery", DeliveryScenario);
  if (!Arg("--burst").empty()) tarn::test::RegisterChildScenario("E2EBurst", BurstScenario);
  return RUN_ALL_TESTS();
}
