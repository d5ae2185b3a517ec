// The lifecycle that every thread of the library shares: a start that fails
// leaves nothing running, a stop request ends the passes, the wait for work
// gives way to a stop, a thread knows itself, and a pass schedule keeps its
// cadence by the clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "tarn/tarn.h"
#include "threads/library_thread.h"
#include "threads/pass_schedule.h"

namespace tarn::test {
namespace {

LibraryThread gThread;
std::atomic<uint32_t> gPasses{0};
std::atomic<uint32_t> gKnewItself{0};

void CountPasses() {
  gKnewItself = OnLibraryThread(gThread) ? 1 : 2;
  while (!StopRequested(gThread)) {
    gPasses++;
    WaitForWorkOrDue(gThread, kNoSocket, 5, [] { return false; });
  }
}

bool FailEveryStart(const LibraryThread&) { return true; }

TEST(NetworkThread, AStartThatFailsLeavesNothingRunningAndTheNextOneRuns) {
  SetStartFaultForTesting(FailEveryStart);
  EXPECT_EQ(StartLibraryThread(gThread, CountPasses), TARN_ERR_OUT_OF_MEMORY);
  SetStartFaultForTesting(nullptr);
  EXPECT_FALSE(IsRunning(gThread));
  EXPECT_FALSE(gThread.thread.joinable());
  // Nothing to wait for: returns at once.
  StopLibraryThread(gThread);

  gPasses = 0;
  ASSERT_EQ(StartLibraryThread(gThread, CountPasses), TARN_OK);
  EXPECT_TRUE(IsRunning(gThread));
  EXPECT_FALSE(OnLibraryThread(gThread));
  const uint32_t start = RealClockMs();
  while (gPasses.load() < 3 && RealClockMs() - start < 3000) SleepMs(1);
  EXPECT_GE(gPasses.load(), 3u);
  StopLibraryThread(gThread);
  EXPECT_FALSE(IsRunning(gThread));
  EXPECT_FALSE(gThread.thread.joinable());
  EXPECT_EQ(gKnewItself.load(), 1u);
  // A new start clears the stop request of the last one.
  ASSERT_EQ(StartLibraryThread(gThread, CountPasses), TARN_OK);
  EXPECT_FALSE(StopRequested(gThread));
  StopLibraryThread(gThread);
}

TEST(NetworkThread, ALongWaitEndsAtAStopRequestMadeBeforeOrDuringIt) {
  // Windows makes its waker of a socket: the socket interface comes first.
  ASSERT_EQ(SocketStartup(), 0u);
  Waker waker;
  ASSERT_EQ(CreateWaker(&waker), 0u);
  {
    LibraryThread t;
    t.waker = waker;
    RequestStop(t);
    const uint32_t start = RealClockMs();
    WaitForWorkOrDue(t, kNoSocket, 5000, [] { return false; });
    EXPECT_LT(RealClockMs() - start, 500u);
  }
  LibraryThread t;
  std::atomic<uint32_t> waitedMs{0};
  ASSERT_EQ(StartLibraryThread(t, [] {}, waker), TARN_OK);
  JoinLibraryThread(t);
  std::thread waiter([&] {
    const uint32_t start = RealClockMs();
    WaitForWorkOrDue(t, kNoSocket, 5000, [] { return false; });
    waitedMs = RealClockMs() - start;
  });
  SleepMs(50);
  RequestStop(t);
  waiter.join();
  EXPECT_LT(waitedMs.load(), 1000u);
  CloseWaker(&waker);
  SocketCleanup();
}

TEST(NetworkThread, QueuedWorkSeenByTheLastLookEndsTheWaitAtOnce) {
  LibraryThread t;
  const uint32_t start = RealClockMs();
  WaitForWorkOrDue(t, kNoSocket, 5000, [] { return true; });
  EXPECT_LT(RealClockMs() - start, 500u);
}

TEST(NetworkThread, APassScheduleKeepsItsIntervalsByTheClockAndNeverRunsMissedOnes) {
  PassSchedule s;
  StartPasses(s, 0xFFFFFFF0u);  // across the clock's wrap
  EXPECT_TRUE(TakeDuePass(s, 0xFFFFFFF0u, 10));
  // Wake-ups between passes take none.
  EXPECT_FALSE(TakeDuePass(s, 0xFFFFFFF0u, 10));
  EXPECT_FALSE(TakeDuePass(s, 0xFFFFFFF9u, 10));
  EXPECT_EQ(MsUntilDue(s, 0xFFFFFFF9u), 1u);
  EXPECT_TRUE(TakeDuePass(s, 0u, 10));  // due at 0xFFFFFFFA, taken late
  EXPECT_EQ(MsUntilDue(s, 0u), 4u);     // the cadence keeps its phase
  EXPECT_TRUE(TakeDuePass(s, 4u, 10));
  EXPECT_EQ(MsUntilDue(s, 20u), 0u);
  // Three intervals behind: one pass, and the next a whole interval on.
  EXPECT_TRUE(TakeDuePass(s, 44u, 10));
  EXPECT_FALSE(TakeDuePass(s, 53u, 10));
  EXPECT_EQ(MsUntilDue(s, 44u), 10u);
}

TEST(NetworkThread, OnlyAWakeUpFromTheWakerOrTheSendRoomAloneSkipsTheDrain) {
  struct Case {
    bool socketReadable, rung, sendWritable, lastDrainFull, drain;
  };
  const Case cases[] = {
      {false, true, false, false, false},  // the application queued work, nothing waits
      {false, false, true, false, false},  // room came for what a full socket held
      {false, true, false, true, true},    // the last drain stopped at its bound
      {false, false, true, true, true},
      {true, true, false, false, true},    // a datagram came as well
      {true, false, true, false, true},
      {true, false, false, false, true},   // a datagram
      {false, false, false, false, true},  // time up or a failed wait: nothing known
  };
  for (const Case& c : cases) {
    WaitResult w;
    w.socketReadable = c.socketReadable;
    w.rung = c.rung;
    w.sendWritable = c.sendWritable;
    EXPECT_EQ(WakeNeedsDrain(w, c.lastDrainFull), c.drain)
        << c.socketReadable << c.rung << c.sendWritable << c.lastDrainFull;
  }
}

}  // namespace
}  // namespace tarn::test
