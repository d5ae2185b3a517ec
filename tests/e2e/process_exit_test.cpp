// A process may end while the library runs: a game that returns from main,
// or calls exit(), while it enumerates, while a join is pending, while it is
// joined or while it hosts, ends with its own exit code and nothing on its
// standard error. Each case runs in a child process, this program again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "protocol/message_catalogue.h"
#include "support/child_scenario.h"
#include "support/port_holder.h"
#include "support/session_join.h"
#include "support/test_peer.h"
#include "tarn/tarn.h"

namespace {

using tarn::test::Bytes;
using tarn::test::TestPeer;
using Clock = std::chrono::steady_clock;

const uint8_t kApp[16] = {0xE5, 0x17, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
const uint8_t kInstance[16] = {0x1E, 0x5E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x77};

std::string gSelf;

// ---- The child ---------------------------------------------------------------

std::atomic<uint32_t> gSessionsSeen{0};

void TARN_CALL OnSession(SessionDesc*, uint32_t) { gSessionsSeen++; }

void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

uint16_t TypeOf(const Bytes& body) {
  return body.size() >= 2 ? static_cast<uint16_t>(body[0] | (body[1] << 8)) : 0;
}

SessionDesc Session() { return tarn::test::SessionOf(kApp, kInstance); }

// The fake host's answer to an enumeration; the record travels as laid out.
Bytes SessionInfo() {
  Bytes m(tarn::kSessionInfoLength);
  Put16(m, 0, tarn::MSG_SESSION_INFO);
  Put16(m, 2, static_cast<uint16_t>(m.size()));
  const SessionDesc d = Session();
  std::memcpy(m.data() + 4, &d, sizeof d);
  return m;
}

Bytes JoinAccepted() {
  Bytes m(tarn::kJoinReplyLength);
  Put16(m, 0, tarn::MSG_JOIN_REPLY);
  Put16(m, 2, static_cast<uint16_t>(m.size()));
  Put16(m, 4, 1);
  m[10] = 1;  // server player 0x10000
  return m;
}

bool AwaitRequest(TestPeer& host, uint16_t type) {
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end) {
    auto frame = host.Receive(100);
    if (frame && frame->intact && TypeOf(frame->body) == type) return true;
  }
  return false;
}

// Brings the library into the state the mode names, with a fake host on
// 127.0.0.2 for the modes that need one. A nonzero result says what failed.
int EnterMode(const std::string& mode, TestPeer& host) {
  if (!host.IsOpen()) return 10;
  if (tarn_Init() != TARN_OK) return 11;
  // A port free a moment ago may be taken meanwhile by a test in parallel.
  uint16_t port = 0;
  uint32_t opened = TARN_ERR_TCPIP_START;
  for (int attempt = 0; attempt < 5 && opened != TARN_OK; ++attempt) {
    port = tarn::test::FreePortSequence(1, 1);
    if (tarn_SetPorts(port, host.Port()) != TARN_OK) return 12;
    opened = tarn_InitTCPIP("127.0.0.2");
  }
  if (opened != TARN_OK) return 13;

  if (mode == "hosting") {
    SessionDesc d = Session();
    return tarn_HostSession(&d) == TARN_OK ? 0 : 20;
  }
  SessionDesc wanted = Session();
  if (tarn_EnumSessions(&wanted, 0, OnSession, 0, 0) != TARN_OK) return 21;
  if (!AwaitRequest(host, tarn::MSG_ENUM_SESSIONS)) return 22;
  if (mode == "enumerating") return 0;

  host.Send(SessionInfo(), port);
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (gSessionsSeen.load() == 0 && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (gSessionsSeen.load() == 0) return 23;
  if (tarn_JoinSession(&wanted) != TARN_ERR_JOIN_PENDING) return 24;
  if (!AwaitRequest(host, tarn::MSG_JOIN_REQUEST)) return 25;
  if (mode == "join-pending") return 0;

  host.Send(JoinAccepted(), port);
  uint32_t r = TARN_ERR_JOIN_PENDING;
  while (r == TARN_ERR_JOIN_PENDING && Clock::now() < end + std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    r = tarn_JoinSession(&wanted);
  }
  if (r != TARN_OK) return 26;
  return mode == "joined" ? 0 : 27;
}

// Ends without tarn_Close, as a game may: by returning from main, or by
// exit().
int RunChild(const std::string& mode, const std::string& ending) {
  TestPeer host(2);
  if (const int failed = EnterMode(mode, host)) return failed;
  if (ending == "exit") std::exit(0);
  return 0;
}

// ---- The parent --------------------------------------------------------------

struct Case {
  const char* mode;
  const char* ending;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.mode << ", " << c.ending; }

class ProcessExit : public ::testing::TestWithParam<Case> {};

TEST_P(ProcessExit, EndsWithItsOwnExitCodeAndNothingOnStandardError) {
  const Case c = GetParam();
  const std::string output = std::string("process_exit_") + c.mode + "_" + c.ending + ".log";
  tarn::tool::ChildProcess child;
  ASSERT_TRUE(tarn::tool::SpawnProcess({gSelf, "--exit-child", c.mode, c.ending}, output, &child));
  int code = -1;
  if (!tarn::tool::WaitProcess(child, 30000, &code)) {
    tarn::tool::KillProcess(child);
    FAIL() << "the child did not end";
  }
  EXPECT_EQ(code, 0) << c.mode << ", " << c.ending;
  EXPECT_EQ(tarn::test::ReadFileText(output), "") << c.mode << ", " << c.ending;
  std::remove(output.c_str());
}

const Case kCases[] = {
    {"enumerating", "return"}, {"enumerating", "exit"},  {"join-pending", "return"},
    {"join-pending", "exit"},  {"joined", "return"},     {"joined", "exit"},
    {"hosting", "return"},     {"hosting", "exit"},
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = std::string(info.param.mode) + "_" + info.param.ending;
  for (char& ch : name) {
    if (ch == '-') ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Modes, ProcessExit, ::testing::ValuesIn(kCases), CaseName);

}  // namespace

int main(int argc, char** argv) {
  // A child takes its part before GoogleTest starts, so it is no test run.
  if (argc == 4 && std::strcmp(argv[1], "--exit-child") == 0) return RunChild(argv[2], argv[3]);
  gSelf = tarn::tool::SelfPath(argv[0]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
