// The lifecycle that the four network threads share: a start that fails
// leaves nothing running, a stop request ends the passes, the wait between
// passes gives way to a stop, and a thread knows itself.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/clock.h"
#include "state/network_thread.h"
#include "tarn/tarn.h"

namespace tarn::test {
namespace {

NetworkThread gThread;
std::atomic<uint32_t> gPasses{0};
std::atomic<uint32_t> gKnewItself{0};

void CountPasses() {
  gKnewItself = OnNetworkThread(gThread) ? 1 : 2;
  while (!StopRequested(gThread)) {
    gPasses++;
    WaitForNextPass(gThread, 5);
  }
}

bool FailEveryStart(const NetworkThread&) { return true; }

TEST(NetworkThread, AStartThatFailsLeavesNothingRunningAndTheNextOneRuns) {
  SetStartFaultForTesting(FailEveryStart);
  EXPECT_EQ(StartNetworkThread(gThread, CountPasses), TARN_ERR_OUT_OF_MEMORY);
  SetStartFaultForTesting(nullptr);
  EXPECT_FALSE(IsRunning(gThread));
  EXPECT_FALSE(gThread.thread.joinable());
  // Nothing to wait for: returns at once.
  StopNetworkThread(gThread);

  gPasses = 0;
  ASSERT_EQ(StartNetworkThread(gThread, CountPasses), TARN_OK);
  EXPECT_TRUE(IsRunning(gThread));
  EXPECT_FALSE(OnNetworkThread(gThread));
  const uint32_t start = RealClockMs();
  while (gPasses.load() < 3 && RealClockMs() - start < 3000) SleepMs(1);
  EXPECT_GE(gPasses.load(), 3u);
  StopNetworkThread(gThread);
  EXPECT_FALSE(IsRunning(gThread));
  EXPECT_FALSE(gThread.thread.joinable());
  EXPECT_EQ(gKnewItself.load(), 1u);
  // A new start clears the stop request of the last one.
  ASSERT_EQ(StartNetworkThread(gThread, CountPasses), TARN_OK);
  EXPECT_FALSE(StopRequested(gThread));
  StopNetworkThread(gThread);
}

TEST(NetworkThread, ALongWaitForTheNextPassEndsAtAStopRequest) {
  NetworkThread t;
  RequestStop(t);
  const uint32_t start = RealClockMs();
  WaitForNextPass(t, 5000);
  EXPECT_LT(RealClockMs() - start, 1000u);
}

}  // namespace
}  // namespace tarn::test
