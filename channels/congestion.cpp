// The window's growth and its response to lossy and queueing rounds.
#include "congestion.h"

#include <algorithm>

#include "wire.h"

namespace tarnch {

Congestion::Congestion(CongestionLimits limits, size_t packetBytes, uint16_t firstSequence)
    : limits_(limits),
      packetBytes_(packetBytes),
      window_(std::clamp(limits.startBytes, limits.floorPackets * packetBytes, limits.mostBytes)),
      slowStartUntil_(limits.mostBytes),
      roundStart_(firstSequence),
      roundEnd_(firstSequence),
      decreasedAt_(firstSequence) {}

void Congestion::SetPacketBytes(size_t bytes) {
  packetBytes_ = bytes;
  window_ = std::clamp(window_, Floor(), std::max(Floor(), limits_.mostBytes));
}

void Congestion::OnAcked(size_t bytes, uint32_t rttMs) {
  ++roundSettled_;
  roundFastestMs_ = std::min(roundFastestMs_, rttMs);
  fastestMs_ = std::min(fastestMs_, rttMs);
  if (window_ < slowStartUntil_) {
    window_ += bytes;
  } else {
    window_ += std::max<size_t>(1, packetBytes_ * bytes / window_);
  }
  window_ = std::min(window_, std::max(Floor(), limits_.mostBytes));
}

void Congestion::OnSettledUpTo(uint16_t oldestUnsettled, uint16_t nextPacket) {
  if (SeqNewer(roundEnd_, oldestUnsettled)) return;
  const uint32_t settled = roundSettled_ + roundLost_;
  const bool lossy = roundLost_ >= kLossesForEvent && roundLost_ * kLossShare > settled;
  const bool queueing = roundFastestMs_ != 0xFFFFFFFFu &&
                        roundFastestMs_ > fastestMs_ + std::max(fastestMs_ / 2, kQueueMarginMs);
  // A round that began before the last decrease was sent with the window
  // already answered for.
  const bool sawOldWindow = anyDecrease_ && SeqNewer(decreasedAt_, roundStart_);
  roundSettled_ = roundLost_ = 0;
  roundFastestMs_ = 0xFFFFFFFFu;
  roundStart_ = roundEnd_;
  roundEnd_ = nextPacket;
  if (sawOldWindow) return;
  // Every later round is sent after the decrease: the guard is spent before
  // its sequence could wrap.
  anyDecrease_ = false;
  if (lossy || queueing) Decrease(nextPacket);
}

void Congestion::Decrease(uint16_t nextPacket) {
  window_ = std::max(Floor(), window_ * 7 / 10);
  slowStartUntil_ = window_;
  anyDecrease_ = true;
  decreasedAt_ = nextPacket;
}

void Congestion::OnTimeout(uint16_t nextPacket) {
  Decrease(nextPacket);
  window_ = Floor();
}

}  // namespace tarnch
