// A Link's start: its rings exist exactly while its network thread does,
// and a start that fails leaves neither ring nor thread.
#include "messaging/link.h"

#include <gtest/gtest.h>

#include "state/storage.h"
#include "tarn/tarn.h"

namespace tarn {
namespace {

struct TestSendLock;
struct TestPassLock;
Link gLink{LockOutside<TestSendLock>(), LockOutside<TestPassLock>(), {nullptr, "testIncoming"},
           {nullptr, "testOutgoing"}, {nullptr, "testHanded"}};

void UntilStopped() {
  while (!StopRequested(gLink.thread)) WaitForWorkOrDue(gLink.thread, kNoSocket, 5, [] { return false; });
  EndLink(gLink);
}

bool FailEveryStart(const LibraryThread&) { return true; }

bool NoRing(const Link& link) {
  return link.incoming.slots == nullptr && link.outgoing.slots == nullptr && link.handed.slots == nullptr;
}

TEST(LinkStart, RingsLiveExactlyAsLongAsTheThread) {
  ASSERT_EQ(StartLink(gLink, UntilStopped, Waker{}, Waker{}), TARN_OK);
  EXPECT_NE(gLink.incoming.slots, nullptr);
  EXPECT_NE(gLink.outgoing.slots, nullptr);
  EXPECT_NE(gLink.handed.slots, nullptr);
  StopLibraryThread(gLink.thread);
  EXPECT_TRUE(NoRing(gLink));
}

TEST(LinkStart, AThreadThatCannotStartLeavesNoRing) {
  SetStartFaultForTesting(FailEveryStart);
  EXPECT_EQ(StartLink(gLink, UntilStopped, Waker{}, Waker{}), TARN_ERR_OUT_OF_MEMORY);
  SetStartFaultForTesting(nullptr);
  EXPECT_FALSE(IsRunning(gLink.thread));
  EXPECT_TRUE(NoRing(gLink));
}

}  // namespace
}  // namespace tarn
