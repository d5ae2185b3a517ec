// The resend time-out from measured round trips, as TCP's retransmission
// timer computes it: a smoothed round trip, its variation, a floor, a cap
// and exponential back-off; plus the longest the peer holds an
// acknowledgement back, which a steady round trip's small variation would
// otherwise leave out, so that every delayed acknowledgement ran out the
// time-out.
#pragma once

#include <cstdint>

namespace tarnch {

struct RoundTripLimits {
  uint32_t initialMs = 1000;  // before the first sample
  uint32_t floorMs = 50;
  uint32_t capMs = 10000;
  uint32_t ackDelayMs = 0;
};

class RoundTrip {
 public:
  explicit RoundTrip(RoundTripLimits limits) : limits_(limits), rtoMs_(limits.initialMs) {}

  void Sample(uint32_t rttMs);
  // A resend time-out expired: wait twice as long next time, up to the cap.
  void BackOff();

  uint32_t RtoMs() const { return rtoMs_; }
  uint32_t SmoothedMs() const { return static_cast<uint32_t>(srtt_ + 0.5); }
  uint32_t VariationMs() const { return static_cast<uint32_t>(rttvar_ + 0.5); }
  bool HasSample() const { return sampled_; }

 private:
  RoundTripLimits limits_;
  bool sampled_ = false;
  double srtt_ = 0;
  double rttvar_ = 0;
  uint32_t rtoMs_;
};

}  // namespace tarnch
