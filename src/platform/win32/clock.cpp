// The multimedia timer: milliseconds since start-up, wrapping at 32 bits.
#include "platform/clock.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mmsystem.h>

namespace tarn {

uint32_t RealClockMs() { return static_cast<uint32_t>(::timeGetTime()); }

void SleepMs(uint32_t ms) { ::Sleep(ms); }

void BeginFineTimer() { ::timeBeginPeriod(1); }
void EndFineTimer() { ::timeEndPeriod(1); }

}  // namespace tarn
