// The token buckets of the answers to requests that need no joined session.
#include "host/stranger_answers.h"

#include "state/storage.h"

namespace tarn {

bool TakeStrangerAnswer(StrangerTable& table, uint32_t address, uint32_t now) {
  StrangerBucket& bucket = BudgetOf(table.buckets, address, now, kStrangerAnswersPerSecond,
                                    kStrangerAnswerBurst, [](const StrangerBucket&) {});
  // The address's own limit first, so that one flooding address cannot spend
  // what all the others share.
  if (!TakeToken(bucket, now, kStrangerAnswersPerSecond, kStrangerAnswerBurst)) return false;
  return TakeToken(table.all, now, kAllStrangerAnswersPerSecond, kAllStrangerAnswerBurst);
}

JoinHearing TakeJoinAnswer(StrangerTable& table, uint32_t address, uint32_t now, bool echoed) {
  bool own = echoed;
  if (!own) {
    StrangerBucket& bucket = BudgetOf(table.buckets, address, now, kStrangerAnswersPerSecond,
                                      kStrangerAnswerBurst, [](const StrangerBucket&) {});
    own = TakeToken(bucket, now, kStrangerAnswersPerSecond, kStrangerAnswerBurst);
  }
  if (!TakeToken(table.joins, now, kAllJoinAnswersPerSecond, kAllJoinAnswerBurst)) return JoinHearing::kNothing;
  return own ? JoinHearing::kHeard : JoinHearing::kChallenge;
}

StrangerTable& HostStrangers() {
  static StrangerTable table{};
  return table;
}

void ClearStrangerTable(StrangerTable& table) {
  ResetInPlace(table);
  table.all.milliTokens = kAllStrangerAnswerBurst * kBudgetUnit;
  table.joins.milliTokens = kAllJoinAnswerBurst * kBudgetUnit;
}

}  // namespace tarn
