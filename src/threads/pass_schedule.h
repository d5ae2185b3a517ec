// The cadences of the network threads on the millisecond clock: a pass
// schedule (the join's request, the client's pending requests) and a tick
// (the host's idle tick, the client's silence watch).
#pragma once

#include <cstdint>

namespace tarn {

// A pass cadence kept by the millisecond clock: one pass every passMs,
// however often the thread wakes between them for its socket or its queues.
struct PassSchedule {
  uint32_t due = 0;
};

// The first pass is due at now.
inline void StartPasses(PassSchedule& s, uint32_t now) { s.due = now; }

// True when a pass is due at now, and then the next one is due a pass
// interval later; a thread that fell a whole interval behind (a pass that
// took long, a clock that jumped) starts afresh from now rather than running
// the missed passes back to back. Readings compare by signed difference, so
// the schedule goes on across the clock's wrap.
inline bool TakeDuePass(PassSchedule& s, uint32_t now, uint32_t passMs) {
  if (static_cast<int32_t>(now - s.due) < 0) return false;
  s.due += passMs;
  if (static_cast<int32_t>(now - s.due) >= 0) s.due = now + passMs;
  return true;
}

// Milliseconds until the next pass is due; 0 when it is due.
inline uint32_t MsUntilDue(const PassSchedule& s, uint32_t now) {
  const int32_t left = static_cast<int32_t>(s.due - now);
  return left > 0 ? static_cast<uint32_t>(left) : 0;
}

// A tick that runs once more than intervalMs have passed since the reading
// last (the host's idle tick, the client's silence watch): whether it is due
// at now, and how long the thread may wait before it is (0: due). Unsigned
// differences, so the ticks go on across the clock's wrap.
inline bool TickDue(uint32_t last, uint32_t now, uint32_t intervalMs) { return now - last > intervalMs; }
inline uint32_t MsUntilTick(uint32_t last, uint32_t now, uint32_t intervalMs) {
  const uint32_t since = now - last;
  return since > intervalMs ? 0 : intervalMs + 1 - since;
}

}  // namespace tarn
