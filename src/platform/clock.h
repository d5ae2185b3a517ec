// The 32-bit millisecond clock, which wraps every 49.7 days like the
// multimedia timer of Windows, and sleeping. Compare readings by unsigned
// difference only.
#pragma once

#include <cstdint>

namespace tarn {

uint32_t NowMs();
void SleepMs(uint32_t ms);

// Asks for the system's finest timer resolution, so that a wait of 1 ms is
// not rounded up to a coarse tick, and gives the request back. Calls pair
// up; where waits are fine already, both do nothing.
void BeginFineTimer();
void EndFineTimer();

// The operating system's clock, whatever NowMs is set to.
uint32_t RealClockMs();

// Tests replace the clock to drive long limits without waiting; nullptr
// restores the real clock. Internal only: the product never calls it.
using ClockSource = uint32_t (*)();
void SetClockForTesting(ClockSource source);

}  // namespace tarn
