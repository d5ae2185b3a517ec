// The pace of a thread's echoes of a host's challenges (host/challenge.h):
// the EnumThread and the JoinThread, which ask a host with the plain check,
// echo a challenge from the host they ask and ask again at once. Forged
// challenges make either send no more than a trickle to its host.
#pragma once

#include <cstdint>

namespace tarn {

inline constexpr uint32_t kEchoGapMs = 50;

// When the thread last echoed. Owned by that thread.
struct EchoPace {
  bool any = false;
  uint32_t lastAt = 0;
};

// Whether a challenge from sender is echoed at now by a thread that asks
// asked; if so, the echo is counted as gone. A challenge that is not echoed
// is dropped (and counted by the caller).
inline bool EchoDue(EchoPace& pace, uint32_t sender, uint32_t asked, uint32_t now) {
  if (sender != asked || (pace.any && now - pace.lastAt < kEchoGapMs)) return false;
  pace.any = true;
  pace.lastAt = now;
  return true;
}

}  // namespace tarn
