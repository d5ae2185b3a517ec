// PlayerId: how a host table index becomes the name of a player and back.
#pragma once

#include <cstdint>

#include "tarn/tarn.h"

namespace tarn {

constexpr PlayerId kNoPlayer = TARN_NO_PLAYER;
constexpr PlayerId kFirstPlayerId = TARN_FIRST_PLAYER_ID;
// The most table entries that can have a PlayerId: the last one is
// 0xFFFFFFFE, since 0xFFFFFFFF means no player.
constexpr uint32_t kMaxPlayerIndexCount = kNoPlayer - kFirstPlayerId;

// The PlayerId of table entry index; index must be below kMaxPlayerIndexCount.
constexpr PlayerId PlayerIdFromIndex(uint32_t index) { return index + kFirstPlayerId; }

// The table index that id names in a table of tableLength entries. The
// unsigned difference maps every id below 0x10000 (0 included) to an index of
// 0xFFFF0000 or more and 0xFFFFFFFF to kMaxPlayerIndexCount, so one bound
// rejects all of them, however long the table.
constexpr bool IndexFromPlayerId(PlayerId id, uint32_t tableLength, uint32_t* outIndex) {
  const uint32_t index = id - kFirstPlayerId;
  if (index >= tableLength || index >= kMaxPlayerIndexCount) return false;
  *outIndex = index;
  return true;
}

}  // namespace tarn
