// The deadline of the waits for send room while a session closes.
#include "transport/room_wait_limit.h"

#include "platform/clock.h"
#include "transport/transport_state.h"

namespace tarn {

void LimitRoomWaits(uint32_t deadline) {
  // 0 stands for no limit; a deadline that falls on it ends a millisecond later.
  transportState.roomWaitDeadline.store(deadline != 0 ? deadline : 1, std::memory_order_relaxed);
}

void EndRoomWaitLimit() { transportState.roomWaitDeadline.store(0, std::memory_order_relaxed); }

bool RoomWaitLimitPassed() {
  const uint32_t deadline = transportState.roomWaitDeadline.load(std::memory_order_relaxed);
  // A signed difference, so that the deadline holds across the clock's wrap.
  return deadline != 0 && static_cast<int32_t>(RealClockMs() - deadline) >= 0;
}

bool RoomWaitLimited() { return transportState.roomWaitDeadline.load(std::memory_order_relaxed) != 0; }

}  // namespace tarn
