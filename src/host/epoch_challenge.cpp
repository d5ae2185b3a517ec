#include "host/epoch_challenge.h"

#include "host/host_secret.h"

namespace tarn {

namespace {

// The epoch number in the clock's own width, so that the epochs before the
// current one are counted on across the clock's wrap.
constexpr uint32_t kEpochMask = UINT32_MAX >> kChallengeEpochShift;

std::optional<uint64_t> ValueOfEpoch(ChallengeDomain domain, uint32_t address, uint32_t epoch) {
  return HostDerived(address, static_cast<uint64_t>(domain) | (epoch & kEpochMask));
}

}  // namespace

std::optional<uint64_t> EpochChallengeValue(ChallengeDomain domain, uint32_t address, uint32_t now) {
  return ValueOfEpoch(domain, address, now >> kChallengeEpochShift);
}

bool EpochChallengeMatches(ChallengeDomain domain, uint32_t address, uint64_t value, uint32_t now) {
  const uint32_t epoch = now >> kChallengeEpochShift;
  for (uint32_t back = 0; back < kChallengeEpochsTaken; ++back) {
    const std::optional<uint64_t> given = ValueOfEpoch(domain, address, epoch - back);
    if (!given.has_value()) return false;
    if (*given == value) return true;
  }
  return false;
}

}  // namespace tarn
