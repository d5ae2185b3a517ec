// The monotonic clock, truncated to 32 bits of milliseconds.
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace tarn {

uint32_t RealClockMs() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void SleepMs(uint32_t ms) {
  timespec wait;
  wait.tv_sec = static_cast<time_t>(ms / 1000u);
  wait.tv_nsec = static_cast<long>(ms % 1000u) * 1000000L;
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

// The system's timers are fine already.
void BeginFineTimer() {}
void EndFineTimer() {}

}  // namespace tarn
