// The address filter: ranges of sender addresses whose datagrams the frame
// receive drops. Lookups run on the network thread; the table is replaced
// whole on the application thread.
#pragma once

#include <cstdint>

#include "transport/transport_state.h"

namespace tarn {

// True when the sender (network byte order) lies in a range of the table.
// Allocation-free and lock-free; sees the old table or the new one, whole.
bool IsFiltered(uint32_t addressNetworkOrder);

// Empties the table.
void ClearFilter();

// Makes entries[0..count) the table, replacing the old one whole. The entries
// must be sorted by base, ascending; count above 1024 is cut to 1024. Called
// on the application thread only (one installer at a time); waits for
// lookups that still read the bank to be overwritten.
void InstallFilter(const FilterEntry* entries, uint32_t count);

}  // namespace tarn
