// IPv4 addresses as dotted decimal text: the one formatter of the library,
// for the trace, the endpoints and the join log.
#pragma once

#include <cstdint>

namespace tarn {

// Room for the longest text, "255.255.255.255", and its terminating zero.
inline constexpr uint32_t kIpv4TextSize = 16;

// The address (network byte order) as dotted decimal text, most significant
// part first. Thread-safe.
void FormatAddress(uint32_t address, char (&out)[kIpv4TextSize]);

}  // namespace tarn
