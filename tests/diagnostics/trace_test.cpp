// The trace switch: the lines of each kind of event and the counters they
// feed, lines lost to a full buffer said in the trace, and a path that cannot
// be opened; the statistics switch, which counts without the lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/recent_refusals.h"
#include "diagnostics/trace.h"
#include "platform/byte_order.h"
#include "platform/environment.h"
#include "platform/ipv4_text.h"
#include "platform/process.h"
#include "protocol/message_build.h"
#include "protocol/message_catalogue.h"
#include "queue/message_ring.h"
#include "support/library_endpoints.h"
#include "support/port_holder.h"
#include "tarn/tarn.h"
#include "transport/transport_state.h"
#include "support/test_peer.h"
#include "transport/transport_result.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

// Relaxed order is enough because the tests use only the number read and draw no conclusion from
// it about other memory.
uint64_t Read(const std::atomic<uint64_t>& counter) {
  return counter.load(std::memory_order_relaxed);
}

// Gives each test its own trace file and leaves tracing to the test: SetUp only sets the variable,
// and nothing is traced until the test calls StartTrace or tarn_Init. The counters are not reset
// here, as they belong to the process, so tests compare against values read beforehand or against
// the running total.
class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Test name and clock together keep a file left by an earlier run from being read as this
    // test's output.
    path_ = fs::temp_directory_path() /
            ("tarn-trace-" + std::string(info->name()) + "-" + std::to_string(RealClockMs()) + ".log");
    tool::SetEnvironment(kTraceVariable, path_.string().c_str());
  }
  // Runs after a failed ASSERT too, so tracing may still be on here. Where the test has already
  // stopped it, this is a second StopTrace. It comes first so that the files are no longer in use
  // when they are removed.
  void TearDown() override {
    StopTrace();
    // The environment outlives the fixture; a path left in either variable would turn observing on
    // in a later test of the same process.
    tool::SetEnvironment(kTraceVariable, "");
    tool::SetEnvironment(kStatsVariable, "");
    // With an error code, remove does not throw, and a file that was never written, such as the
    // statistics file in most tests here, is no error.
    std::error_code ignored;
    fs::remove(path_, ignored);
    fs::remove(statsPath(), ignored);
  }

  fs::path statsPath() const { return fs::path(path_.string() + ".stats"); }

  // A file that does not exist reads as an empty string. Checks that a line is present then fail
  // as they should, but checks that something is absent would pass, so pair those with a positive
  // one.
  std::string Contents(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  std::string Contents() { return Contents(path_); }

  fs::path path_;
};

std::string Endpoint(uint32_t address, uint16_t port) {
  char text[16];
  FormatAddress(address, text);
  return std::string(text) + ":" + std::to_string(port);
}

// Looks for a line made of a time, a role, a verb and then free text. The time is skipped, role
// and verb must match exactly, and the text needs to match only at its start, so "clients " finds
// a totals line whatever numbers follow.
bool HasLine(const std::string& trace, const std::string& role, const std::string& verb,
             const std::string& text) {
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string ms, r, v;
    fields >> ms >> r >> v;
    std::string rest;
    std::getline(fields, rest);
    // The columns may be padded with several blanks, so the leading ones go before the prefix is
    // compared; a line with nothing after its verb leaves an empty rest.
    const size_t first = rest.find_first_not_of(' ');
    rest = first == std::string::npos ? "" : rest.substr(first);
    if (r == role && v == verb && rest.rfind(text, 0) == 0) return true;
  }
  return false;
}

TEST_F(Trace, EveryKindOfEventGetsItsLineAndItsCount) {
  test::TestPeer peer(2);
  ASSERT_TRUE(peer.IsOpen());
  test::LibraryEndpoints endpoints(peer.Port());
  ASSERT_EQ(endpoints.OpenResult(), 0u);
  StartTrace();
  ASSERT_TRUE(Observing());
  // Starting values: the counters run on from earlier tests in this process, so the checks below
  // expect each to have grown by one.
  const uint64_t sent = Read(counters.framesSent);
  const uint64_t received = Read(counters.framesReceived);
  const uint64_t damaged = Read(counters.rejected[static_cast<int>(Rejection::kCheckValue)]);
  const uint64_t drops = Read(counters.ringDrops);
  const uint64_t wrongPassword = Read(counters.joinsRefused[static_cast<int>(JoinRefusal::kPassword)]);
  const uint64_t noRoom = Read(counters.joinsRefused[static_cast<int>(JoinRefusal::kNoRoom)]);

  uint8_t message[64];
  const uint32_t length = BuildLeaveSession(message, sizeof message);
  ASSERT_EQ(SendPlainFrame(message, static_cast<int32_t>(length), peer.Address()), 0u);
  ASSERT_TRUE(peer.Receive(2000).has_value());

  const test::Bytes reply = {0x41, 0x10, 8, 0, 0, 0, 0, 0};  // MSG_LEAVE_SESSION_REPLY
  ASSERT_EQ(peer.Send(reply, endpoints.ReceivePort()), 0u);
  EXPECT_EQ(test::ReceiveWithin(2000).result, 0u);
  test::Bytes broken = test::BuildPlainFrame(reply);
  // One flipped bit makes the frame fail its check value. It is therefore counted as rejected and
  // not as received, which is why framesReceived grows by one although two frames arrive.
  broken[5] ^= 0x40;
  ASSERT_EQ(peer.SendRaw(broken, endpoints.ReceivePort()), 0u);
  EXPECT_EQ(test::ReceiveWithin(2000).result, kBadFrame);

  MessageRing ring{nullptr, "testRing"};
  CreateRing(ring);
  const uint8_t payload[3] = {1, 2, 3};
  // The bound is inclusive, so this pushes one message more than the ring holds: kRingCapacity of
  // them fit and just the last is dropped, which gives one drop line and a count of one.
  for (uint32_t i = 0; i <= kRingCapacity; ++i) PushMessage(payload, sizeof payload, ring, 0x10001);
  DestroyRing(ring);

  // A thread of its own shows that lines carry the role given to TracedThread, while the test's
  // own thread appears as "app". The object's lifetime yields the start and end lines, and the
  // join makes sure the end is traced before StopTrace.
  std::thread([] {
    const TracedThread traced("worker");
    TraceState("halfway there");
    TraceJoinRefused(HostToNet32(0x7F000005u), kJoinReasonPassword);
    TraceJoinRefused(HostToNet32(0x7F000006u), kJoinReasonNoRoom);
    // An accepted join's reason, and one outside the catalogue: not refusals.
    TraceJoinRefused(HostToNet32(0x7F000007u), kJoinReasonNone);
    TraceJoinRefused(HostToNet32(0x7F000008u), 4);
  }).join();
  // The file is read only after this, when the closing totals and the last lines are in it.
  StopTrace();
  EXPECT_FALSE(Observing());
  EXPECT_EQ(Read(counters.joinsRefused[static_cast<int>(JoinRefusal::kPassword)]), wrongPassword + 1);
  EXPECT_EQ(Read(counters.joinsRefused[static_cast<int>(JoinRefusal::kNoRoom)]), noRoom + 1);

  EXPECT_EQ(Read(counters.framesSent), sent + 1);
  EXPECT_EQ(Read(counters.framesReceived), received + 1);
  EXPECT_EQ(Read(counters.rejected[static_cast<int>(Rejection::kCheckValue)]), damaged + 1);
  EXPECT_EQ(Read(counters.ringDrops), drops + 1);

  const std::string trace = Contents();
  const std::string to = Endpoint(peer.Address(), peer.Port());
  // The send line names the address the frame went to, the recv and reject lines the address the
  // peer sends from, so the two texts are built separately.
  const std::string from = Endpoint(peer.SourceAddress(), peer.Port());
  EXPECT_TRUE(HasLine(trace, "app", "send", to + " plain MSG_LEAVE_SESSION 4")) << trace;
  EXPECT_TRUE(HasLine(trace, "app", "recv", from + " plain MSG_LEAVE_SESSION_REPLY 8")) << trace;
  EXPECT_TRUE(HasLine(trace, "app", "reject", from + " 10014 check value")) << trace;
  EXPECT_TRUE(HasLine(trace, "app", "drop", "testRing MSG_DATA 3 (ring full)")) << trace;
  EXPECT_TRUE(HasLine(trace, "worker", "thread", "start")) << trace;
  EXPECT_TRUE(HasLine(trace, "worker", "state", "halfway there")) << trace;
  EXPECT_TRUE(HasLine(trace, "worker", "refuse", "join of 127.0.0.5: wrong password")) << trace;
  EXPECT_TRUE(HasLine(trace, "worker", "refuse", "join of 127.0.0.6: no room")) << trace;
  // Searches the whole trace, not just refuse lines: these two addresses must appear nowhere.
  EXPECT_EQ(trace.find("127.0.0.7"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("127.0.0.8"), std::string::npos) << trace;
  EXPECT_TRUE(HasLine(trace, "worker", "thread", "end")) << trace;
  EXPECT_TRUE(HasLine(trace, "trace", "totals", "clients ")) << trace;
  EXPECT_NE(trace.find("# tarn trace closed"), std::string::npos) << trace;
}

TEST_F(Trace, TheOpeningSaysWhichSocketBufferSizesTheSystemGranted) {
  // Tracing must be on before the endpoints open, because the line about the granted sizes is
  // written during the opening.
  StartTrace();
  int32_t send = 0;
  int32_t receive = 0;
  {
    test::LibraryEndpoints endpoints(1);
    ASSERT_EQ(endpoints.OpenResult(), 0u);
    // Asked of the sockets themselves while the endpoints still exist, since the system may grant
    // a size other than the one requested; the block then closes them.
    GetSocketBufferSize(transportState.sendSocket, SocketBuffer::kSend, &send);
    GetSocketBufferSize(transportState.receiveSocket, SocketBuffer::kReceive, &receive);
  }
  StopTrace();
  const std::string expected = "socket buffers granted: send " + std::to_string(send) +
                               " bytes, receive " + std::to_string(receive) + " bytes";
  EXPECT_TRUE(HasLine(Contents(), "app", "state", expected)) << Contents();
}

// A failed opening was traced as "TARN_BIND or a port in use" whatever
// failed; the line names the step, and for a bind its address, port and
// error.
TEST_F(Trace, AFailedOpeningNamesTheStepThatFailed) {
  // There is no StartTrace in this test: tarn_Init starts the trace from the variable that SetUp
  // set.
  ASSERT_EQ(tarn_Init(), TARN_OK);
  const uint16_t port = test::FreePortSequence(1, 0);
  // Occupies the port for the rest of the test, so that binding the library's receive socket to it
  // fails with address in use.
  test::PortHolder holder(port);
  ASSERT_EQ(tarn_SetPorts(port, port), TARN_OK);
  EXPECT_EQ(tarn_InitTCPIP(nullptr), TARN_ERR_TCPIP_START);
  // A short form with two parts, which the library does not take as an IPv4 address.
  tool::SetEnvironment("TARN_BIND", "127.1");
  EXPECT_EQ(tarn_InitTCPIP(nullptr), TARN_ERR_TCPIP_START);
  // Must be emptied here, as TearDown does not touch this variable and later openings in the
  // process would fail on it.
  tool::SetEnvironment("TARN_BIND", "");
  EXPECT_EQ(tarn_InitTCPIP("1000"), TARN_ERR_TCPIP_START);
  // Ends the trace before the file is read, in place of StopTrace.
  tarn_Close();
  const std::string trace = Contents();
  const std::string bind = "endpoints not opened: bind of the receive socket to 0.0.0.0 port " +
                           std::to_string(port) + " failed (socket error 10048, address in use)";
  EXPECT_TRUE(HasLine(trace, "app", "state", bind)) << trace;
  EXPECT_TRUE(HasLine(trace, "app", "state", "endpoints not opened: TARN_BIND is set to no IPv4 address"))
      << trace;
  EXPECT_TRUE(HasLine(trace, "app", "state", "host address refused: \"1000\"")) << trace;
}

TEST_F(Trace, LinesLostToAFullBufferAreCountedAndSaid) {
  StartTrace();
  ASSERT_TRUE(Observing());
  const uint64_t lost = Read(counters.traceLinesLost);
  // Faster than the writer empties the buffer, until lines go missing.
  const std::string filler(200, 'x');
  // Stops at the first lost line. The limit only keeps the test from running forever if the writer
  // keeps up, in which case the check on missing fails.
  for (int i = 0; i < 1000000 && Read(counters.traceLinesLost) == lost; ++i) {
    TraceState("%d %s", i, filler.c_str());
  }
  TraceState("after the gap");
  StopTrace();
  const uint64_t missing = Read(counters.traceLinesLost) - lost;
  ASSERT_GT(missing, 0u);
  const std::string trace = Contents();
  EXPECT_NE(trace.find("lines lost: the trace buffer was full"), std::string::npos);
  EXPECT_TRUE(HasLine(trace, "app", "state", "after the gap"));
  // The totals give the count for the whole process, so the counter itself is expected here and
  // not the difference in missing.
  EXPECT_NE(trace.find("trace lines lost " + std::to_string(Read(counters.traceLinesLost))),
            std::string::npos);
}

TEST_F(Trace, APathThatCannotBeOpenedLeavesTracingOffAndSaysSoOnce) {
  // The folder does not exist, so the file cannot be created in it.
  const std::string missing = (path_.parent_path() / "no-such-folder" / "trace.log").string();
  tool::SetEnvironment(kTraceVariable, missing.c_str());
  ::testing::internal::CaptureStderr();
  StartTrace();
  EXPECT_FALSE(Observing());
  StartTrace();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(Observing());
  // Once per process: an earlier test of this process may have said it.
  EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 1) << said;
  // Silence is accepted, since the message may have been used up earlier; if there is one, it has
  // to name the path.
  if (!said.empty()) {
    EXPECT_NE(said.find(missing), std::string::npos) << said;
  }
}

TEST_F(Trace, UnsetOrEmptyMeansOff) {
  // SetUp has put a path in the variable, so it is emptied again. The statistics variable has to
  // be empty as well, because either one alone turns observing on.
  tool::SetEnvironment(kTraceVariable, "");
  StartTrace();
  EXPECT_FALSE(Observing());
}

TEST_F(Trace, PercentPIsTheProcessId) {
  const std::string pattern = (path_.parent_path() / "tarn-trace-%p.log").string();
  tool::SetEnvironment(kTraceVariable, pattern.c_str());
  StartTrace();
  ASSERT_TRUE(Observing());
  StopTrace();
  // The expanded name differs from path_, so TearDown does not know this file and the test removes
  // it itself.
  const fs::path file = path_.parent_path() / ("tarn-trace-" + std::to_string(CurrentProcessId()) + ".log");
  EXPECT_TRUE(fs::exists(file));
  std::error_code ignored;
  fs::remove(file, ignored);
}

TEST_F(Trace, StatisticsCountWithoutLinesAndKeepOneTotalsLine) {
  // Only the statistics variable is set, so observing is on while no trace file may appear at
  // path_.
  tool::SetEnvironment(kTraceVariable, "");
  tool::SetEnvironment(kStatsVariable, statsPath().string().c_str());
  test::TestPeer peer(2);
  ASSERT_TRUE(peer.IsOpen());
  test::LibraryEndpoints endpoints(peer.Port());
  ASSERT_EQ(endpoints.OpenResult(), 0u);
  StartTrace();
  ASSERT_TRUE(Observing());
  // Written at once, before the first second is over.
  EXPECT_TRUE(HasLine(Contents(statsPath()), "trace", "totals", "clients "));
  const uint64_t sent = Read(counters.framesSent);
  uint8_t message[64];
  const uint32_t length = BuildLeaveSession(message, sizeof message);
  ASSERT_EQ(SendPlainFrame(message, static_cast<int32_t>(length), peer.Address()), 0u);
  // Long enough for the writer's rewrite once a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  // Has no trace to go to; the check that path_ does not exist shows that it created none.
  TraceState("not written");
  StopTrace();

  EXPECT_EQ(Read(counters.framesSent), sent + 1);
  EXPECT_FALSE(fs::exists(path_));
  const std::string stats = Contents(statsPath());
  // One totals line; after it only the joins refused earlier in the process.
  std::istringstream lines(stats);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  while (std::getline(lines, line)) EXPECT_EQ(line.rfind("refusal ", 0), 0u) << stats;
  EXPECT_TRUE(HasLine(stats, "trace", "totals", "clients ")) << stats;
  // The file holds process totals, hence the starting value plus the one frame sent here.
  EXPECT_NE(stats.find("; sent " + std::to_string(sent + 1) + " ("), std::string::npos) << stats;
  // The shape a monitor reads: every rejection by its name, in order.
  EXPECT_TRUE(std::regex_search(
      stats, std::regex(R"( received \d+ \(\d+ bytes\) rejected check value \d+, size \d+, filter \d+, )"
                        R"(compression off \d+, room \d+, socket error \d+, keyed check \d+; ring drops \d+; )"
                        R"(trace lines lost \d+; joins refused wrong password \d+, other application \d+, )"
                        R"(no room \d+; hellos dropped \d+; challenges dropped \d+\n(refusal .*\n)*$)")))
      << stats;
}

// A monitor names who was refused: the latest refused joins follow the
// totals line, numbered as the process counted them, oldest first.
TEST_F(Trace, StatisticsListTheLatestRefusedJoinsWithTheirAddresses) {
  tool::SetEnvironment(kTraceVariable, "");
  tool::SetEnvironment(kStatsVariable, statsPath().string().c_str());
  StartTrace();
  ASSERT_TRUE(Observing());
  uint64_t before = 0;
  // Refusals are numbered in one sequence across all reasons, so the sum of the counters is the
  // number of the last refusal before this test, and the loop's refusal i becomes before + i.
  for (const auto& refused : counters.joinsRefused) before += Read(refused);
  constexpr uint32_t kRefusals = kRecentRefusalsKept + 2;
  for (uint32_t i = 1; i <= kRefusals; ++i) {
    TraceJoinRefused(HostToNet32(0x7F000100u + i), i % 2 == 0 ? kJoinReasonPassword : kJoinReasonNoRoom);
  }
  StopTrace();

  std::istringstream lines(Contents(statsPath()));
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_NE(line.find(" totals clients "), std::string::npos) << line;
  std::vector<std::string> refusals;
  while (std::getline(lines, line)) refusals.push_back(line);
  // An ASSERT, because the lines below index into the list.
  ASSERT_EQ(refusals.size(), kRecentRefusalsKept);
  // The first two fell out of the list.
  EXPECT_EQ(refusals.front(), "refusal " + std::to_string(before + 3) + " 127.0.1.3 no room");
  EXPECT_EQ(refusals[1], "refusal " + std::to_string(before + 4) + " 127.0.1.4 wrong password");
  // The literal 66 is kRefusals, so it holds for a list of 64; with another kRecentRefusalsKept
  // this address changes, and for an odd one the reason too.
  EXPECT_EQ(refusals.back(), "refusal " + std::to_string(before + kRefusals) + " 127.0.1.66 wrong password");
}

TEST_F(Trace, TraceAndStatisticsRunTogether) {
  // SetUp's trace path stays set, so both outputs are on, and each file must get its own kind of
  // line.
  tool::SetEnvironment(kStatsVariable, statsPath().string().c_str());
  StartTrace();
  ASSERT_TRUE(Observing());
  TraceState("written");
  StopTrace();
  EXPECT_TRUE(HasLine(Contents(), "app", "state", "written"));
  EXPECT_TRUE(HasLine(Contents(statsPath()), "trace", "totals", "clients "));
}

}  // namespace
}  // namespace tarn
