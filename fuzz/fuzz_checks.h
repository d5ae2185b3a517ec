// What every fuzz target shares: a failed invariant ends the run where
// libFuzzer records the input, and test senders on loopback addresses.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace tarn::fuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// 127.0.0.x in network byte order, as the frame receive reports senders.
inline uint32_t Loopback(uint32_t x) { return 127u | (x << 24); }

}  // namespace tarn::fuzz
