// A network thread's start with its two rings: the rings exist exactly while
// the thread does, and a start that fails leaves neither ring nor thread.
#include "messaging/thread_rings.h"

#include <gtest/gtest.h>

#include "tarn/tarn.h"

namespace tarn {
namespace {

LibraryThread gThread;
MessageRing gIncoming;
MessageRing gOutgoing;

void UntilStopped() {
  while (!StopRequested(gThread)) WaitForWorkOrDue(gThread, kNoSocket, 5, [] { return false; });
  DestroyThreadRings(gIncoming, gOutgoing);
}

bool FailEveryStart(const LibraryThread&) { return true; }

TEST(ThreadRings, RingsLiveExactlyAsLongAsTheThread) {
  ASSERT_EQ(StartThreadWithRings(gThread, UntilStopped, Waker{}, gIncoming, gOutgoing), TARN_OK);
  EXPECT_NE(gIncoming.slots, nullptr);
  EXPECT_NE(gOutgoing.slots, nullptr);
  StopLibraryThread(gThread);
  EXPECT_EQ(gIncoming.slots, nullptr);
  EXPECT_EQ(gOutgoing.slots, nullptr);
}

TEST(ThreadRings, AThreadThatCannotStartLeavesNeitherRing) {
  SetStartFaultForTesting(FailEveryStart);
  EXPECT_EQ(StartThreadWithRings(gThread, UntilStopped, Waker{}, gIncoming, gOutgoing), TARN_ERR_OUT_OF_MEMORY);
  SetStartFaultForTesting(nullptr);
  EXPECT_FALSE(IsRunning(gThread));
  EXPECT_EQ(gIncoming.slots, nullptr);
  EXPECT_EQ(gOutgoing.slots, nullptr);
}

}  // namespace
}  // namespace tarn
