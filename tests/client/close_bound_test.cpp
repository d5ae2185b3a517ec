// A client's close while the socket has no room for what it queued (the
// test hook makes every send find it full): the leave does not wait behind
// the data, the call keeps its bound, and the trace tells how many queued
// messages were dropped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "client/client_requests.h"
#include "client/client_test_fixture.h"
#include "client/join.h"
#include "diagnostics/trace.h"
#include "platform/process.h"
#include "transport/batched_send.h"
#include "transport/send_at_once.h"

namespace tarn::test {
namespace {

namespace fs = std::filesystem;

bool NoRoom() { return true; }
// The library's own socket only: the tests' peers send as ever.
bool LibraryHasNoRoom(SocketHandle socket) { return socket == transportState.sendSocket; }

class ClientCloseWithoutRoom : public ClientFixture {
 protected:
  void SetUp() override {
    trace_ = fs::temp_directory_path() / ("tarn-close-" + std::to_string(RealClockMs()) + ".log");
    tool::SetEnvironment(kTraceVariable, trace_.string().c_str());
    ClientFixture::SetUp();
  }
  void TearDown() override {
    SetSendRoomFaultForTesting(nullptr);
    SetSendAtOnceFaultForTesting(nullptr);
    ClientFixture::TearDown();
    tool::SetEnvironment(kTraceVariable, "");
    std::error_code ignored;
    fs::remove(trace_, ignored);
  }
  std::string Trace() {
    std::ifstream in(trace_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  fs::path trace_;
};

TEST_F(ClientCloseWithoutRoom, TheLeaveKeepsItsBoundAndTheDroppedDataAreCounted) {
  State().join.joinTarget = HostAddress();
  ASSERT_EQ(BecomeClient(), TARN_OK);
  SetSendAtOnceFaultForTesting(&NoRoom);
  SetSendRoomFaultForTesting(&LibraryHasNoRoom);
  // Each of them would wait a second for room.
  constexpr uint32_t kQueued = 100;
  const Bytes payload(1000, 0x5A);
  for (uint32_t i = 0; i < kQueued; ++i) {
    ASSERT_EQ(tarn_SendToServer(payload.data(), static_cast<uint32_t>(payload.size())), TARN_OK);
  }
  SleepMs(50);  // the ClientThread's flush now waits for room

  const uint32_t start = RealClockMs();
  EXPECT_EQ(tarn_CloseSession(), TARN_OK);
  // Generous beside the leave's bound (about 0.8 s); without the limit the
  // close took a second per queued message.
  EXPECT_LT(RealClockMs() - start, LeaveBoundMs() + 500);

  Close();  // closes the trace
  const std::string trace = Trace();
  // The leave went out (and found no room either) although data waited.
  EXPECT_NE(trace.find("MSG_LEAVE_SESSION"), std::string::npos) << trace;
  std::smatch dropped;
  ASSERT_TRUE(std::regex_search(trace, dropped, std::regex("clientOutgoing (\\d+) queued messages not sent")))
      << trace;
  // At most the flush's batch was taken out before the close began.
  EXPECT_GE(std::stoul(dropped[1].str()), kQueued - kSendBatchSize);
  EXPECT_LE(std::stoul(dropped[1].str()), kQueued);
}

}  // namespace
}  // namespace tarn::test
