// One range of filtered IPv4 sender addresses, and how many ranges a filter
// table holds.
#pragma once

#include <cstdint>

namespace tarn {

// The address filter holds at most this many entries.
inline constexpr uint32_t kFilterTableSize = 1024;

// One range of sender addresses: count addresses from base, base in host
// byte order with a.b.c.d as a*2^24 + b*2^16 + c*2^8 + d.
struct FilterEntry {
  uint32_t base;
  uint32_t count;
};
static_assert(sizeof(FilterEntry) == 8);

}  // namespace tarn
