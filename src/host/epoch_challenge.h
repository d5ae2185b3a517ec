// The values a host challenges a stranger's address with: derived from the
// session's secret, a domain (what the challenge is for), the address and
// the clock's epoch, so that the host keeps nothing for an address until it
// has echoed one. A forged source never sees the value; the address's real
// owner echoes it within a round trip.
#pragma once

#include <cstdint>
#include <optional>

namespace tarn {

// A value belongs to an epoch of 1,024 ms of the clock and is taken back
// from its own epoch and the two before it: for two to three seconds, which
// an echo sent as the challenge comes meets with a round trip to spare,
// while an old value is soon worth nothing.
inline constexpr uint32_t kChallengeEpochShift = 10;
inline constexpr uint32_t kChallengeEpochsTaken = 3;

// What a challenge is for, marking the derivation's input apart from the
// other values the host derives for an address. A client that chose this
// very input elsewhere (its hello's nonce) would learn only a challenge of
// its own address, which it may ask for anyway.
enum class ChallengeDomain : uint64_t {
  kFind = uint64_t{0xF1} << 56,
  kJoin = uint64_t{0xF2} << 56,
};

// The value the host challenges address with at now; none while the session
// holds no secret.
std::optional<uint64_t> EpochChallengeValue(ChallengeDomain domain, uint32_t address, uint32_t now);

// Whether value is one that the host gave address for domain at most
// kChallengeEpochsTaken epochs before now.
bool EpochChallengeMatches(ChallengeDomain domain, uint32_t address, uint64_t value, uint32_t now);

}  // namespace tarn
