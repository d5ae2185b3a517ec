// The per-address token buckets of the answers to strangers.
#include "host/stranger_answers.h"

#include "host/address_budget.h"

namespace tarn {

bool TakeStrangerAnswer(StrangerTable& table, uint32_t address, uint32_t now) {
  StrangerBucket& bucket =
      BudgetOf(table.buckets, address, now, kStrangerAnswerBurst, [](const StrangerBucket&) {});
  return TakeToken(bucket, now, kStrangerAnswersPerSecond, kStrangerAnswerBurst);
}

StrangerTable& HostStrangers() {
  static StrangerTable table{};
  return table;
}

void ClearStrangerTable(StrangerTable& table) { table = StrangerTable{}; }

}  // namespace tarn
