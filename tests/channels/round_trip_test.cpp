// The resend time-out from round trip samples: smoothing, floor, back-off.
#include <gtest/gtest.h>

#include "round_trip.h"

namespace tarnch {
namespace {

TEST(RoundTrip, FollowsTheSamplesAsTcpsTimerDoes) {
  RoundTrip rt(RoundTripLimits{1000, 50, 10000});
  EXPECT_EQ(rt.RtoMs(), 1000u);  // before any sample
  rt.Sample(100);
  EXPECT_EQ(rt.SmoothedMs(), 100u);
  EXPECT_EQ(rt.VariationMs(), 50u);
  EXPECT_EQ(rt.RtoMs(), 300u);
  rt.Sample(100);  // variation decays by a quarter
  EXPECT_EQ(rt.VariationMs(), 38u);
  EXPECT_EQ(rt.RtoMs(), 250u);
  rt.Sample(300);  // srtt 125, rttvar 0.75 * 37.5 + 50 = 78.125
  EXPECT_EQ(rt.SmoothedMs(), 125u);
  EXPECT_EQ(rt.VariationMs(), 78u);
  EXPECT_EQ(rt.RtoMs(), 438u);
}

TEST(RoundTrip, KeepsItsFloorAndBacksOffToItsCap) {
  RoundTrip rt(RoundTripLimits{1000, 50, 1000});
  for (int i = 0; i < 20; ++i) rt.Sample(2);
  EXPECT_EQ(rt.RtoMs(), 50u);
  const uint32_t expected[] = {100, 200, 400, 800, 1000, 1000};
  for (uint32_t e : expected) {
    rt.BackOff();
    EXPECT_EQ(rt.RtoMs(), e);
  }
  rt.Sample(2);  // a new sample ends the back-off
  EXPECT_EQ(rt.RtoMs(), 50u);
}

TEST(RoundTrip, WaitsOutThePeersAcknowledgementDelayBesideASteadyRoundTrip) {
  RoundTrip rt(RoundTripLimits{1000, 50, 10000, 10});
  for (int i = 0; i < 50; ++i) rt.Sample(200);
  // The variation decayed to nothing: an acknowledgement held back 10 ms
  // still comes within the time-out.
  EXPECT_GE(rt.RtoMs(), 211u);
  EXPECT_LE(rt.RtoMs(), 215u);
}

}  // namespace
}  // namespace tarnch
