// The lifecycle and settings functions through the real shared library: the
// order of their tests, their results in each state, and the join log switch.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "support/port_holder.h"
#include "tarn/tarn.h"

namespace {

// Drives the library's process-wide state from uninitialised through tarn_Init and tarn_InitTCPIP
// and back, checking the code each step returns. That state outlives a single test, so TearDown
// closes it again, and tests that need sockets call OpenOnFreePorts after tarn_Init. The call
// tables put functions of different signatures behind one type, so a loop can expect the same
// error from a whole group. JoinLogSwitch adds a scratch directory for the log file tests.
class Lifecycle : public ::testing::Test {
 protected:
  // The results are ignored because many tests have already closed the library, and tarn_Close
  // then returns TARN_ERR_NOT_INITIALIZED. It also runs after a fatal assertion, so a test that
  // stops early leaves no open log or endpoint to the next one.
  void TearDown() override {
    tarn_EnableLogFile(nullptr, 0);
    tarn_Close();
  }

  // Opens the endpoints on a free port pair; fails the test when none can be
  // found.
  void OpenOnFreePorts() {
    const uint16_t port = tarn::test::FreePortSequence(1, 0);
    ASSERT_NE(port, 0);
    // tarn_SetPorts makes the initialisation test, so the caller must have called tarn_Init first.
    ASSERT_EQ(tarn_SetPorts(port, port), TARN_OK);
    ASSERT_EQ(tarn_InitTCPIP("127.0.0.1"), TARN_OK);
  }
};

struct Call {
  const char* name;
  std::function<uint32_t()> call;
};

// The session, player and message functions, which make the TCP/IP test
// after the initialisation test, with arguments that would also fail a later
// test (null pointers, sizes of 0).
std::vector<Call> CallsWithTcpipTest() {
  // Bad arguments make the result tell the order: a function that looked at its parameters before
  // the state would return another code.
  return {
      {"tarn_HostSession", [] { return tarn_HostSession(nullptr); }},
      {"tarn_JoinSession", [] { return tarn_JoinSession(nullptr); }},
      {"tarn_EnumSessions", [] { return tarn_EnumSessions(nullptr, 0, nullptr, 0, 0); }},
      {"tarn_StopEnumSessions", [] { return tarn_StopEnumSessions(); }},
      {"tarn_CreatePlayer", [] { return tarn_CreatePlayer(nullptr, nullptr, 0); }},
      {"tarn_DestroyPlayer", [] { return tarn_DestroyPlayer(0); }},
      {"tarn_CloseSession", [] { return tarn_CloseSession(); }},
      {"tarn_GetPlayerName", [] { return tarn_GetPlayerName(0, nullptr); }},
      {"tarn_GetServerId", [] { return tarn_GetServerId(nullptr); }},
      {"tarn_GetMessage", [] { return tarn_GetMessage(nullptr, nullptr, nullptr); }},
      {"tarn_SendToClient", [] { return tarn_SendToClient(nullptr, 0, 0); }},
      {"tarn_SendToServer", [] { return tarn_SendToServer(nullptr, 0); }},
  };
}

// Every function that makes the initialisation test, with arguments that
// would also fail a later test.
std::vector<Call> CallsWithInitialisationTest() {
  // Meant for an uninitialised library only: tarn_Close comes first and would otherwise shut the
  // library down before the other entries ran.
  std::vector<Call> calls = {
      {"tarn_Close", [] { return tarn_Close(); }},
      {"tarn_InitTCPIP", [] { return tarn_InitTCPIP(nullptr); }},
      {"tarn_CloseTCPIP", [] { return tarn_CloseTCPIP(); }},
      {"tarn_SetPorts", [] { return tarn_SetPorts(1, 2); }},
      {"tarn_SetDynamicPortUsage", [] { return tarn_SetDynamicPortUsage(1); }},
      {"tarn_GetRecvPort", [] { return tarn_GetRecvPort(nullptr); }},
  };
  for (Call& c : CallsWithTcpipTest()) calls.push_back(std::move(c));
  return calls;
}

TEST_F(Lifecycle, BeforeInitEveryTestedFunctionReportsNotInitialized) {
  for (const Call& c : CallsWithInitialisationTest()) {
    EXPECT_EQ(c.call(), TARN_ERR_NOT_INITIALIZED) << c.name;
  }
  // tarn_CancelJoin makes neither state test, which is why it stands in neither table.
  EXPECT_EQ(tarn_CancelJoin(), TARN_OK);
}

TEST_F(Lifecycle, SwitchesWithoutTestsSucceedInEveryState) {
  EXPECT_EQ(tarn_EnableServerCompression(1), TARN_OK);
  EXPECT_EQ(tarn_EnableClientCompression(1), TARN_OK);
  EXPECT_EQ(tarn_EnableLogFile(nullptr, 0), TARN_OK);
  ASSERT_EQ(tarn_Init(), TARN_OK);
  EXPECT_EQ(tarn_EnableServerCompression(0), TARN_OK);
  EXPECT_EQ(tarn_EnableClientCompression(0), TARN_OK);
}

TEST_F(Lifecycle, AfterInitBeforeTcpip) {
  ASSERT_EQ(tarn_Init(), TARN_OK);
  EXPECT_EQ(tarn_CloseTCPIP(), TARN_ERR_TCPIP_NOT_STARTED);
  // Only the initialisation test comes before the parameter test here, so a null pointer is
  // reported as such even without TCP/IP.
  EXPECT_EQ(tarn_GetRecvPort(nullptr), TARN_ERR_INVALID_PARAM);
  uint32_t port = 0;
  EXPECT_EQ(tarn_GetRecvPort(&port), TARN_OK);
  // The port reported when no tarn_SetPorts has followed tarn_Init.
  EXPECT_EQ(port, 3874u);
  for (const Call& c : CallsWithTcpipTest()) {
    EXPECT_EQ(c.call(), TARN_ERR_TCPIP_NOT_STARTED) << c.name;
  }
  EXPECT_EQ(tarn_CancelJoin(), TARN_OK);
}

TEST_F(Lifecycle, CloseAfterInitAloneReports512AndUninitialises) {
  ASSERT_EQ(tarn_Init(), TARN_OK);
  // The error code does not mean that nothing happened: the loop below shows that the library is
  // uninitialised afterwards.
  EXPECT_EQ(tarn_Close(), TARN_ERR_TCPIP_NOT_STARTED);
  for (const Call& c : CallsWithInitialisationTest()) {
    EXPECT_EQ(c.call(), TARN_ERR_NOT_INITIALIZED) << c.name;
  }
}

TEST_F(Lifecycle, CloseTcpipTwiceReports512TheSecondTime) {
  ASSERT_EQ(tarn_Init(), TARN_OK);
  OpenOnFreePorts();
  EXPECT_EQ(tarn_CloseTCPIP(), TARN_OK);
  EXPECT_EQ(tarn_CloseTCPIP(), TARN_ERR_TCPIP_NOT_STARTED);
  EXPECT_EQ(tarn_Close(), TARN_ERR_TCPIP_NOT_STARTED);
}

TEST_F(Lifecycle, CloseWithOpenEndpointsClosesThem) {
  ASSERT_EQ(tarn_Init(), TARN_OK);
  OpenOnFreePorts();
  uint32_t port = 0;
  ASSERT_EQ(tarn_GetRecvPort(&port), TARN_OK);
  // Shows that the endpoint really holds the port; without this, the check after tarn_Close would
  // also pass for a port never bound.
  EXPECT_FALSE(tarn::test::PortIsFree(static_cast<uint16_t>(port)));
  EXPECT_EQ(tarn_Close(), TARN_OK);
  EXPECT_TRUE(tarn::test::PortIsFree(static_cast<uint16_t>(port)));
}

TEST_F(Lifecycle, SecondInitClosesTheFirstAndLeavesNoSocket) {
  ASSERT_EQ(tarn_Init(), TARN_OK);
  OpenOnFreePorts();
  uint32_t port = 0;
  ASSERT_EQ(tarn_GetRecvPort(&port), TARN_OK);
  // No tarn_Close in between: the second tarn_Init itself has to release the endpoints.
  ASSERT_EQ(tarn_Init(), TARN_OK);
  EXPECT_TRUE(tarn::test::PortIsFree(static_cast<uint16_t>(port)));
  EXPECT_EQ(tarn_CloseTCPIP(), TARN_ERR_TCPIP_NOT_STARTED);
  EXPECT_EQ(tarn_GetRecvPort(&port), TARN_OK);
  // The port set by OpenOnFreePorts is gone too, not just the sockets.
  EXPECT_EQ(port, 3874u);
}

TEST_F(Lifecycle, RepeatedInitTcpipKeepsTheEndpoints) {
  ASSERT_EQ(tarn_Init(), TARN_OK);
  OpenOnFreePorts();
  uint32_t before = 0;
  ASSERT_EQ(tarn_GetRecvPort(&before), TARN_OK);
  // With the endpoints open, another address or none is accepted, but the sockets stay as they
  // are.
  EXPECT_EQ(tarn_InitTCPIP("127.0.0.2"), TARN_OK);
  EXPECT_EQ(tarn_InitTCPIP(nullptr), TARN_OK);
  uint32_t after = 0;
  ASSERT_EQ(tarn_GetRecvPort(&after), TARN_OK);
  EXPECT_EQ(after, before);
  EXPECT_FALSE(tarn::test::PortIsFree(static_cast<uint16_t>(before)));
  EXPECT_EQ(tarn_CloseTCPIP(), TARN_OK);
}

#ifndef _WIN32
// With room for the two sockets and no descriptor more, the waker that the
// opening makes last cannot be had: the opening fails as a socket failure
// does, and undoes itself so that the same port opens once room is back.
TEST_F(Lifecycle, AnOpeningThatCannotMakeItsWakerFailsAndUndoesItself) {
  ASSERT_EQ(tarn_Init(), TARN_OK);
  const uint16_t port = tarn::test::FreePortSequence(1, 0);
  ASSERT_NE(port, 0);
  ASSERT_EQ(tarn_SetPorts(port, port), TARN_OK);
  // dup returns the lowest free descriptor, so these two calls find the slots that the next two
  // sockets will take.
  const int first = ::dup(0);
  const int second = ::dup(0);
  ::close(first);
  ::close(second);
  if (first < 0 || second != first + 1) GTEST_SKIP() << "no two free descriptors in a row";
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  // The limit is one above the highest descriptor allowed. With first = 5 and second = 6 it
  // becomes 7: 5 and 6 can be opened, a third cannot. A gap between the two would break this sum,
  // hence the skip above.
  tight.rlim_cur = static_cast<rlim_t>(first + 2);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const uint32_t opened = tarn_InitTCPIP("127.0.0.1");
  // Restored before the result is checked, so that a failed expectation cannot leave the process
  // short of descriptors.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(opened, TARN_ERR_TCPIP_START);
  EXPECT_EQ(tarn_CloseTCPIP(), TARN_ERR_TCPIP_NOT_STARTED);
  // Nothing of the failed opening is left open.
  const int next = ::dup(0);
  ::close(next);
  // The lowest free slot is the same as before the opening; a socket still held there would push
  // this number up.
  EXPECT_EQ(next, first);
  EXPECT_EQ(tarn_InitTCPIP("127.0.0.1"), TARN_OK);
}
#endif

TEST_F(Lifecycle, UnresolvableServerStillOpens) {
  ASSERT_EQ(tarn_Init(), TARN_OK);
  const uint16_t port = tarn::test::FreePortSequence(1, 0);
  ASSERT_EQ(tarn_SetPorts(port, port), TARN_OK);
  // The empty label between the two dots makes the name unresolvable, yet this does not count as a
  // failed opening.
  EXPECT_EQ(tarn_InitTCPIP("no..such.host.invalid"), TARN_OK);
}

class JoinLogSwitch : public Lifecycle {
 protected:
  void SetUp() override {
    // The test's name in the path keeps the tests of this fixture out of each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("tarn-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The log must be closed before its directory goes, since Windows does not remove an open
    // file.
    Lifecycle::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::filesystem::path dir_;
};

TEST_F(JoinLogSwitch, OffWithoutALogSucceeds) {
  EXPECT_EQ(tarn_EnableLogFile((dir_ / "none.log").string().c_str(), 0), TARN_OK);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "none.log"));
}

TEST_F(JoinLogSwitch, UnopenablePathReports32) {
  const std::string path = (dir_ / "missing-dir" / "join.log").string();
  EXPECT_EQ(tarn_EnableLogFile(path.c_str(), 1), TARN_ERR_LOG_FILE);
  // A null path is refused only when switching on; switching off takes it.
  EXPECT_EQ(tarn_EnableLogFile(nullptr, 1), TARN_ERR_LOG_FILE);
}

TEST_F(JoinLogSwitch, OpeningEmptiesTheFileAndASecondOpeningClosesTheFirst) {
  const auto first = dir_ / "first.log";
  const auto second = dir_ / "second.log";
  { std::ofstream(first) << "old content\n"; }
  ASSERT_EQ(tarn_Init(), TARN_OK);
  ASSERT_EQ(tarn_EnableLogFile(first.string().c_str(), 1), TARN_OK);
  // Read while the log is still open: opening alone drops the old content and writes nothing yet.
  EXPECT_EQ(std::filesystem::file_size(first), 0u);
  ASSERT_EQ(tarn_EnableLogFile(second.string().c_str(), 1), TARN_OK);
  EXPECT_TRUE(std::filesystem::exists(second));
  // The first file is closed: on Windows an open file could not be removed.
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::remove(first, ec)) << ec.message();
  // Switching off closes the second log, so that it can be removed as well.
  EXPECT_EQ(tarn_EnableLogFile(nullptr, 0), TARN_OK);
  EXPECT_TRUE(std::filesystem::remove(second, ec)) << ec.message();
}

}  // namespace
