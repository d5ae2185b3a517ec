// The find's challenge values and the bound on answers to their echoes.
#include "host/find_challenge.h"

#include "host/host_secret.h"
#include "state/storage.h"

namespace tarn {

namespace {

// The epoch number in the clock's own width, so that the epochs before the
// current one are counted on across the clock's wrap.
constexpr uint32_t kEpochMask = UINT32_MAX >> kFindEpochShift;

// Marks the input as an epoch's, apart from the other values the host
// derives for an address. A client that chose this very input elsewhere
// (its hello's nonce) would learn only its own address's challenge, which
// it may ask for anyway.
constexpr uint64_t kFindDomain = uint64_t{0xF1} << 56;

std::optional<uint64_t> ValueOfEpoch(uint32_t address, uint32_t epoch) {
  return HostDerived(address, kFindDomain | (epoch & kEpochMask));
}

}  // namespace

std::optional<uint64_t> FindChallengeValue(uint32_t address, uint32_t now) {
  return ValueOfEpoch(address, now >> kFindEpochShift);
}

bool FindEchoMatches(uint32_t address, uint64_t value, uint32_t now) {
  const uint32_t epoch = now >> kFindEpochShift;
  for (uint32_t back = 0; back < kFindEpochsTaken; ++back) {
    const std::optional<uint64_t> given = ValueOfEpoch(address, epoch - back);
    if (!given.has_value()) return false;
    if (*given == value) return true;
  }
  return false;
}

FindAnswerTable& HostFindAnswers() {
  static FindAnswerTable table{};
  return table;
}

void ClearFindAnswerTable(FindAnswerTable& table) {
  ResetInPlace(table);
  table.challenges.milliTokens = kFindChallengeBurst * kBudgetUnit;
}

bool TakeFindChallenge(FindAnswerTable& table, uint32_t now) {
  return TakeToken(table.challenges, now, kFindChallengesPerSecond, kFindChallengeBurst);
}

bool TakeFindAnswer(FindAnswerTable& table, uint32_t address, uint32_t now) {
  StrangerBucket& bucket =
      BudgetOf(table.buckets, address, now, kFindAnswersPerSecond, kFindAnswerBurst, [](const StrangerBucket&) {});
  return TakeToken(bucket, now, kFindAnswersPerSecond, kFindAnswerBurst);
}

}  // namespace tarn
