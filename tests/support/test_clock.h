// The tests' clock: a reading that starts where a test puts it and moves
// only when the test moves it, so that cadences and long limits run pass by
// pass on it instead of in real time.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace tarn::test {

// The reading, which a test sets and moves (gTestClockMs += 1001). Atomic:
// a network thread reads it while the test thread moves it.
inline std::atomic<uint32_t> gTestClockMs{0};

inline uint32_t TestClock() { return gTestClockMs.load(); }

// NowMs reads the tests' clock, set to startMs, until UseRealClock.
inline void UseTestClock(uint32_t startMs) {
  gTestClockMs = startMs;
  SetClockForTesting(TestClock);
}

inline void UseRealClock() { SetClockForTesting(nullptr); }

}  // namespace tarn::test
