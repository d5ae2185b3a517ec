// Lookup and replacement of the address filter table.
//
// Two banks: lookups read the current one, an installation writes the other
// and then makes it current. A lookup announces itself in filterReaders of
// its bank and checks that the bank is still current afterwards, so an
// installer that waits for the readers of its target bank to reach zero never
// writes under a lookup. The announce/check and the switch/wait pairs are
// sequentially consistent, which makes that argument hold.
#include "transport/filter.h"

#include <thread>

#include "platform/byte_order.h"

namespace tarn {
namespace {

bool SearchBank(const FilterBank& bank, uint32_t x) {
  // Signed bounds, so that high = mid - 1 at mid 0 ends the search instead of
  // wrapping around.
  int32_t low = 0;
  int32_t high = static_cast<int32_t>(bank.filterCount) - 1;
  while (low <= high) {
    int32_t mid = (low + high) / 2;
    const FilterEntry& entry = bank.filterTable[mid];
    // A range that would run past 255.255.255.255 ends there.
    uint64_t last = uint64_t{entry.base} + entry.count - 1;
    if (x > last) {
      low = mid + 1;
    } else if (x < entry.base) {
      high = mid - 1;
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsFiltered(uint32_t addressNetworkOrder) {
  TransportState& t = transportState;
  uint32_t bank = 0;
  for (;;) {
    bank = t.currentFilterBank.load(std::memory_order_seq_cst);
    t.filterReaders[bank].fetch_add(1, std::memory_order_seq_cst);
    if (t.currentFilterBank.load(std::memory_order_seq_cst) == bank) break;
    t.filterReaders[bank].fetch_sub(1, std::memory_order_release);
  }
  const FilterBank& current = t.filterBanks[bank];
  bool filtered = current.filterCount != 0 && SearchBank(current, NetToHost32(addressNetworkOrder));
  t.filterReaders[bank].fetch_sub(1, std::memory_order_release);
  return filtered;
}

void InstallFilter(const FilterEntry* entries, uint32_t count) {
  TransportState& t = transportState;
  if (count > kFilterTableSize) count = kFilterTableSize;
  uint32_t target = 1u - t.currentFilterBank.load(std::memory_order_seq_cst);
  while (t.filterReaders[target].load(std::memory_order_seq_cst) != 0) {
    std::this_thread::yield();
  }
  FilterBank& bank = t.filterBanks[target];
  for (uint32_t i = 0; i < count; ++i) bank.filterTable[i] = entries[i];
  bank.filterCount = count;
  t.currentFilterBank.store(target, std::memory_order_seq_cst);
}

void ClearFilter() { InstallFilter(nullptr, 0); }

}  // namespace tarn
