// The congestion window: how many bytes of sequenced packets a peer may have
// unacknowledged. Slow start doubles it each round trip until the first
// congestion event; then it grows by about one piece per round trip, and an
// event takes it down to 0.7 of itself, at most once per round trip. A resend
// time-out drops it to its floor.
//
// A round is the packets sent between two ends of a round; it ends once all
// of them are settled (acknowledged or declared lost), about a round trip
// after it began. A round is a congestion event when more than a tenth of
// its packets were lost (and at least kLossesForEvent of them), so that
// random loss of a few per cent never collapses the window, or when even its
// fastest round trip stood well above the fastest ever seen: a queue building
// on the path.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnch {

struct CongestionLimits {
  size_t startBytes = 16 * 1024;
  size_t mostBytes = size_t{512} * 1024;
  uint32_t floorPackets = 4;  // in packets of the largest size
};

class Congestion {
 public:
  Congestion(CongestionLimits limits, size_t packetBytes, uint16_t firstSequence);

  size_t Window() const { return window_; }
  // Whether bytes more may leave with inFlight bytes unacknowledged: one
  // packet always may when nothing is in flight.
  bool Room(size_t inFlight, size_t bytes) const { return inFlight == 0 || inFlight + bytes <= window_; }
  // The largest packet, which sizes the floor and the additive step.
  void SetPacketBytes(size_t bytes);

  void OnAcked(size_t bytes, uint32_t rttMs);
  void OnLost() { ++roundLost_; }
  // The oldest sequence not settled yet and the next to be sent: ends the
  // round once every packet sent in it is settled.
  void OnSettledUpTo(uint16_t oldestUnsettled, uint16_t nextPacket);
  void OnTimeout(uint16_t nextPacket);

  // A round is an event with more than 1 in kLossShare of its packets lost.
  static constexpr uint32_t kLossShare = 10;
  static constexpr uint32_t kLossesForEvent = 2;
  // Queueing: the round's fastest round trip above the fastest ever by more
  // than half of it, and by at least kQueueMarginMs.
  static constexpr uint32_t kQueueMarginMs = 20;

 private:
  size_t Floor() const { return limits_.floorPackets * packetBytes_; }
  void Decrease(uint16_t nextPacket);

  CongestionLimits limits_;
  size_t packetBytes_;
  size_t window_;
  size_t slowStartUntil_;
  // The round being settled: packets from roundStart_ up to roundEnd_.
  uint16_t roundStart_, roundEnd_;
  // Rounds that began before the last decrease saw the old window.
  uint16_t decreasedAt_;
  bool anyDecrease_ = false;
  uint32_t roundSettled_ = 0, roundLost_ = 0;
  uint32_t roundFastestMs_ = 0xFFFFFFFFu, fastestMs_ = 0xFFFFFFFFu;
};

}  // namespace tarnch
