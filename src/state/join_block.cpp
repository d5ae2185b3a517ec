// Clearing the join block.
#include "state/join_block.h"

namespace tarn {

// Resets one join's record with relaxed stores, which publish nothing, so no JoinThread may still
// be running.
void ClearJoinBlock(JoinBlock& b) {
  b.joinTarget = 0;
  b.joinInProgress = 0;
  b.joinResult.store(0, std::memory_order_relaxed);
  b.joinDesc = SessionDesc{};
  b.joinCancelled.store(0, std::memory_order_relaxed);
  ClearNetworkThread(b.joinThread);
}

}  // namespace tarn
