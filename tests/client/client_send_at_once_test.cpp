// tarn_SendToServer while the ClientThread runs: messages sent at once on the
// application thread and messages that waited in clientOutgoing (a flush
// running, or a would-block forced through the test hook) reach the host in
// the order of the calls, once each, with the same trace lines.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/client_test_fixture.h"
#include "client/client_thread.h"
#include "diagnostics/trace.h"
#include "platform/process.h"
#include "transport/send_at_once.h"

namespace tarn::test {
namespace {

namespace fs = std::filesystem;

std::atomic<uint32_t> gAttempts{0};
std::atomic<uint32_t> gRefuseEvery{0};  // 0: never; 1: always; n: every n-th

bool RefuseSome() {
  const uint32_t every = gRefuseEvery.load();
  return every != 0 && gAttempts.fetch_add(1) % every == 0;
}

class ClientSendAtOnce : public ClientFixture {
 public:
  void SetUp() override {
    // A name of its own: ctest runs each case as a process of its own, and
    // two that start in the same millisecond must not share one trace.
    trace_ = fs::temp_directory_path() /
             ("tarn-send-at-once-" + std::to_string(std::random_device{}()) + "-" +
              std::to_string(RealClockMs()) + ".log");
    tool::SetEnvironment(kTraceVariable, trace_.string().c_str());
    ClientFixture::SetUp();
    LibraryState& s = State();
    s.session.hostAddress = HostAddress();
    s.client.serverDataAddress = HostAddress();
    s.client.serverPlayerId = 0x10000;
    s.session.role.store(kRoleClient);
    ASSERT_EQ(StartClientThread(), TARN_OK);
    s.session.inSession.store(1);
    gAttempts = 0;
    SetSendAtOnceFaultForTesting(RefuseSome);
  }

  void TearDown() override {
    SetSendAtOnceFaultForTesting(nullptr);
    gRefuseEvery = 0;
    StopClientThread();
    State().session.inSession.store(0);
    ClientFixture::TearDown();  // closes the endpoints and with them the trace
    tool::SetEnvironment(kTraceVariable, "");
    std::error_code ignored;
    fs::remove(trace_, ignored);
  }

  // Sends count numbered messages in bursts, and collects what the fake host
  // receives meanwhile: the sequence numbers of the MSG_DATA, in arrival
  // order. Each burst starts once the one before has arrived (or a generous
  // time has passed), so that no socket between overflows, however slowly
  // the threads run.
  std::vector<uint32_t> SendAndCollect(uint32_t count, uint32_t burst) {
    std::vector<uint32_t> seen;
    std::atomic<size_t> arrived{0};
    std::atomic<bool> sending{true};
    std::thread host([&] {
      uint32_t quiet = RealClockMs();
      while (sending.load() || RealClockMs() - quiet < 500) {
        auto frame = Host().Receive(20);
        if (!frame) continue;
        quiet = RealClockMs();
        if (frame->intact && TypeOf(frame->body) == MSG_DATA && frame->body.size() == 12 + 4) {
          seen.push_back(LoadU32(frame->body.data() + 8));
          arrived.store(seen.size());
        }
      }
    });
    uint8_t payload[4];
    for (uint32_t i = 0; i < count; ++i) {
      StoreU32(payload, i);
      EXPECT_EQ(tarn_SendToServer(payload, sizeof payload), TARN_OK);
      if ((i + 1) % burst == 0) {
        const uint32_t start = RealClockMs();
        while (arrived.load() < i + 1 && RealClockMs() - start < 2000) SleepMs(1);
      }
    }
    sending = false;
    host.join();
    return seen;
  }

  // The roles of the trace's send lines of such messages.
  std::vector<std::string> SendLineRoles() {
    std::ifstream in(trace_);
    std::vector<std::string> roles;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string ms, role, verb, to, form, type, length, result;
      fields >> ms >> role >> verb >> to >> form >> type >> length >> result;
      if (verb == "send" && type == "MSG_DATA") {
        EXPECT_EQ(form, "plain") << line;
        EXPECT_EQ(length, "16") << line;
        roles.push_back(role);
      }
    }
    return roles;
  }

  fs::path trace_;
};

// Where seen first differs from 0, 1, 2, ...: how many came, and the first
// number out of place.
::testing::AssertionResult InOrderOnceEach(const std::vector<uint32_t>& seen, uint32_t count) {
  for (uint32_t i = 0; i < seen.size(); ++i) {
    if (seen[i] != i) {
      return ::testing::AssertionFailure() << seen.size() << " came; at " << i << " came " << seen[i];
    }
  }
  if (seen.size() != count) return ::testing::AssertionFailure() << "only " << seen.size() << " came";
  return ::testing::AssertionSuccess();
}


TEST_F(ClientSendAtOnce, DirectAndQueuedSendsArriveInOrderOnceEachWithTheSameTraceLines) {
  gRefuseEvery = 7;
  constexpr uint32_t kCount = 3000;
  EXPECT_TRUE(InOrderOnceEach(SendAndCollect(kCount, 50), kCount));
  StopClientThread();
  StopTrace();
  const std::vector<std::string> roles = SendLineRoles();
  ASSERT_EQ(roles.size(), kCount);
  size_t direct = 0;
  size_t queued = 0;
  for (const std::string& role : roles) {
    if (role == "app") ++direct;
    if (role == "client") ++queued;
  }
  EXPECT_EQ(direct + queued, kCount);
  // Both ways were taken: a refused attempt queues, and so does every send
  // behind it until the ClientThread has flushed.
  EXPECT_GT(queued, 0u);
  EXPECT_GT(direct, 0u);
}

TEST_F(ClientSendAtOnce, AWouldBlockReturnsAtOnceAndTheMessageLeavesLater) {
  gRefuseEvery = 1;
  constexpr uint32_t kCount = 200;
  // Each call returned TARN_OK (SendAndCollect checks) and left its message
  // to the ClientThread: the first after the hook refused it, the others
  // behind it.
  EXPECT_TRUE(InOrderOnceEach(SendAndCollect(kCount, kCount), kCount));
  EXPECT_GE(gAttempts.load(), 1u);
  StopClientThread();
  StopTrace();
  const std::vector<std::string> roles = SendLineRoles();
  ASSERT_EQ(roles.size(), kCount);
  for (const std::string& role : roles) EXPECT_EQ(role, "client");
}

}  // namespace
}  // namespace tarn::test
