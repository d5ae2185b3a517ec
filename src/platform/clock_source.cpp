// The replaceable reading of the millisecond clock; the real clock is in the
// platform half.
#include "platform/clock.h"

#include <atomic>

namespace tarn {
namespace {
std::atomic<ClockSource> clockOverride{nullptr};
}  // namespace

uint32_t NowMs() {
  ClockSource source = clockOverride.load(std::memory_order_acquire);
  return source != nullptr ? source() : RealClockMs();
}

void SetClockForTesting(ClockSource source) {
  clockOverride.store(source, std::memory_order_release);
}

}  // namespace tarn
