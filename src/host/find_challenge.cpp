// The find's challenge values and the bound on answers to their echoes.
#include "host/find_challenge.h"

#include "host/epoch_challenge.h"
#include "state/storage.h"

namespace tarn {

std::optional<uint64_t> FindChallengeValue(uint32_t address, uint32_t now) {
  return EpochChallengeValue(ChallengeDomain::kFind, address, now);
}

bool FindEchoMatches(uint32_t address, uint64_t value, uint32_t now) {
  return EpochChallengeMatches(ChallengeDomain::kFind, address, value, now);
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
