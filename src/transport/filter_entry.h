// One range of filtered IPv4 sender addresses, and the size of the table.
// The record itself belongs to the transport state.
#pragma once

#include <cstdint>

#include "transport/transport_state.h"

namespace tarn {

// The address filter holds at most this many entries.
inline constexpr uint32_t kFilterTableSize = kFilterCapacity;

}  // namespace tarn
