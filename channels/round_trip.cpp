// Smoothing gains 1/8 and 1/4, and RTO = SRTT + max(1 ms, 4 RTTVAR) + the
// peer's acknowledgement delay.
#include "round_trip.h"

#include <algorithm>
#include <cmath>

namespace tarnch {

void RoundTrip::Sample(uint32_t rttMs) {
  const double r = rttMs;
  if (!sampled_) {
    srtt_ = r;
    rttvar_ = r / 2;
    sampled_ = true;
  } else {
    rttvar_ = 0.75 * rttvar_ + 0.25 * std::fabs(srtt_ - r);
    srtt_ = 0.875 * srtt_ + 0.125 * r;
  }
  // The clock counts whole milliseconds: its granularity is the least term.
  const double rto = std::ceil(srtt_ + std::max(1.0, 4 * rttvar_)) + limits_.ackDelayMs;
  rtoMs_ = std::clamp(static_cast<uint32_t>(rto), limits_.floorMs, limits_.capMs);
}

void RoundTrip::BackOff() {
  rtoMs_ = rtoMs_ >= limits_.capMs / 2 ? limits_.capMs : rtoMs_ * 2;
}

}  // namespace tarnch
