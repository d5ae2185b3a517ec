// Clearing the enumeration block.
#include "state/enum_block.h"

#include <cstring>

namespace tarn {

namespace {
thread_local bool tOnEnumThread = false;
}  // namespace

bool OnEnumThread() { return tOnEnumThread; }

void MarkEnumThread() { tOnEnumThread = true; }

void ClearEnumBlock(EnumBlock& block) {
  block.enumRunning.store(0, std::memory_order_relaxed);
  block.enumStop.store(0, std::memory_order_relaxed);
  block.enumCallback = nullptr;
  block.enumContext = 0;
  std::memset(block.enumGuid, 0, sizeof block.enumGuid);
  block.sessionList = nullptr;
}

}  // namespace tarn
