// One range of filtered IPv4 sender addresses.
#pragma once

#include <cstdint>

namespace tarn {

// The addresses base .. base + count - 1, host byte order, a.b.c.d being
// a * 16777216 + b * 65536 + c * 256 + d.
struct FilterEntry {
  uint32_t base;
  uint32_t count;
};
static_assert(sizeof(FilterEntry) == 8);

// The address filter holds at most this many entries.
inline constexpr uint32_t kFilterTableSize = 1024;

}  // namespace tarn
