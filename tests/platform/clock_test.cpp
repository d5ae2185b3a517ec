/*
 * Checks that NowMs follows the test clock while it is set and the real clock after the reset, and
 * that SleepMs lets real time pass.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "support/test_clock.h"

namespace tarn::test {
namespace {

TEST(Clock, TestClockReplacesRealClockUntilReset) {
  UseTestClock(0xFFFFFFF0u);
  EXPECT_EQ(NowMs(), 0xFFFFFFF0u);
  uint32_t before = NowMs();
  gTestClockMs += 0x20;  // wraps
  EXPECT_EQ(NowMs(), 0x10u);
  // Unsigned subtraction survives the wrap: 0x10 - 0xFFFFFFF0 is 0x20 in 32 bits.
  EXPECT_EQ(NowMs() - before, 0x20u);
  UseRealClock();
  uint32_t real = RealClockMs();
  EXPECT_LT(NowMs() - real, 1000u);
}

TEST(Clock, SleepAdvancesRealClock) {
  uint32_t start = NowMs();
  SleepMs(30);
  uint32_t elapsed = NowMs() - start;
  EXPECT_GE(elapsed, 20u);
  EXPECT_LT(elapsed, 5000u);
}

}  // namespace
}  // namespace tarn::test
