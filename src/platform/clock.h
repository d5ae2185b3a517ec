// The 32-bit millisecond clock, which wraps every 49.7 days like the
// multimedia timer of Windows, and sleeping. Compare readings by unsigned
// difference only.
#pragma once

#include <cstdint>

namespace tarn {

uint32_t NowMs();
void SleepMs(uint32_t ms);

// The operating system's clock, whatever NowMs is set to.
uint32_t RealClockMs();

// Tests replace the clock to drive long limits without waiting; nullptr
// restores the real clock. Internal only: the product never calls it.
using ClockSource = uint32_t (*)();
void SetClockForTesting(ClockSource source);

}  // namespace tarn
