// The operations on an AddressIndex (state/host_block.h): an index from an
// IPv4 address to the table entries that carry it, so that the host finds a
// datagram's client (and that client's player) without a scan of its
// tables. It answers exactly as the scan does: of the entries indexed under
// an address, the one with the lowest index. Kept by the table operations,
// under the host lock.
#pragma once

#include <cstdint>

#include "state/host_block.h"

namespace tarn {

inline constexpr uint32_t kNoEntry = 0xFFFFFFFFu;

// Room for a table of `entries` entries. False when it cannot be allocated:
// the index then stays without slots, and its users scan instead.
bool CreateAddressIndex(AddressIndex& index, uint32_t entries);
void DestroyAddressIndex(AddressIndex& index);
inline bool IndexReady(const AddressIndex& index) { return index.slots != nullptr; }

// Entry (below entries) under key; an entry indexed already moves to key.
void IndexAdd(AddressIndex& index, uint32_t key, uint32_t entry);
// Takes the entry out, if it is in.
void IndexRemove(AddressIndex& index, uint32_t entry);
// The lowest entry indexed under key, or kNoEntry.
uint32_t IndexFirst(const AddressIndex& index, uint32_t key);

}  // namespace tarn
