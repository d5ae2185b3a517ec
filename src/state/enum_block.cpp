// Clearing the enumeration block, and whether the caller is its thread.
#include "state/enum_block.h"

#include <cstring>

#include "state/library_state.h"

namespace tarn {

bool OnEnumThread() { return OnNetworkThread(State().enumeration.enumThread); }

void ClearEnumBlock(EnumBlock& block) {
  ClearNetworkThread(block.enumThread);
  block.enumCallback = nullptr;
  block.enumContext = 0;
  std::memset(block.enumGuid, 0, sizeof block.enumGuid);
  block.sessionList = nullptr;
}

}  // namespace tarn
