// A token bucket per IPv4 address in a bounded table, for the host's limits
// on what one address may cost it. Budgets are kept in thousandths, so that
// a rate of N a second earns N thousandths a millisecond.
#pragma once

#include <cstdint>

namespace tarn {

inline constexpr uint32_t kBudgetUnit = 1000;

// The entry of address in the table (an array of entries with fields
// address, milliTokens and lastRefill; address 0 marks a free one). An
// address not in it takes a free entry, or else the one unused for longest,
// after onReplace(old entry) has seen it; the new entry starts full.
template <typename Entry, uint32_t N, typename OnReplace>
Entry& BudgetOf(Entry (&table)[N], uint32_t address, uint32_t now, uint32_t burst,
                OnReplace&& onReplace) {
  Entry* oldest = &table[0];
  for (Entry& entry : table) {
    if (entry.address == address) return entry;
    // A free entry counts as the oldest of all.
    if (oldest->address != 0 &&
        (entry.address == 0 || now - entry.lastRefill > now - oldest->lastRefill)) {
      oldest = &entry;
    }
  }
  onReplace(*oldest);
  *oldest = Entry{};
  oldest->address = address;
  oldest->milliTokens = burst * kBudgetUnit;
  oldest->lastRefill = now;
  return *oldest;
}

// Refills the entry for the time since its last use (at perSecond, up to
// burst) and takes one token; false when none is left.
template <typename Entry>
bool TakeToken(Entry& entry, uint32_t now, uint32_t perSecond, uint32_t burst) {
  // A long silence can only fill the bucket, so the product is capped before
  // it could overflow.
  const uint32_t elapsed = now - entry.lastRefill;
  const uint32_t room = burst * kBudgetUnit - entry.milliTokens;
  entry.milliTokens += elapsed >= room / perSecond + 1 ? room : elapsed * perSecond;
  entry.lastRefill = now;
  if (entry.milliTokens < kBudgetUnit) return false;
  entry.milliTokens -= kBudgetUnit;
  return true;
}

}  // namespace tarn
