// Token buckets for the host's limits on what senders may cost it: one per
// IPv4 address in a hashed table that remembers thousands of addresses, and
// one for all addresses together. Budgets are kept in thousandths, so that a
// rate of N a second earns N thousandths a millisecond.
#pragma once

#include <bit>
#include <cstdint>

namespace tarn {

inline constexpr uint32_t kBudgetUnit = 1000;

// Addresses a table remembers, in sets of kBudgetWays: an address is looked
// for only in the one set its hash names, so a datagram costs a few
// comparisons however many addresses are remembered.
inline constexpr uint32_t kBudgetTableLength = 4096;
inline constexpr uint32_t kBudgetWays = 4;
inline constexpr uint32_t kBudgetSets = kBudgetTableLength / kBudgetWays;
static_assert(kBudgetSets * kBudgetWays == kBudgetTableLength && (kBudgetSets & (kBudgetSets - 1)) == 0,
              "the hash picks a set with a mask");
// What an address new to a full set starts with: the entry it replaces was
// not refilled yet, so a full burst for every newcomer would let addresses
// that take turns lift the limit.
inline constexpr uint32_t kNewcomerBurst = 2;

// A bucket for all addresses together.
struct SharedBudget {
  uint32_t milliTokens;
  uint32_t lastRefill;  // clock reading of the last refill
};

// The set an address belongs to. Multiplying by a constant near 2^32 / phi
// mixes every byte of the address into the top bits, so that the addresses
// of one subnet spread over all the sets.
inline uint32_t BudgetSetOf(uint32_t address) {
  constexpr int kShift = 32 - std::countr_zero(kBudgetSets);
  return (address * 0x9E3779B1u) >> kShift;
}

// The milliTokens an entry would hold after a refill at now, at perSecond up
// to burst; never more than the burst, however long the silence.
template <typename Entry>
uint32_t RefilledTokens(const Entry& entry, uint32_t now, uint32_t perSecond, uint32_t burst) {
  // The product is capped before it could overflow.
  const uint32_t elapsed = now - entry.lastRefill;
  const uint32_t room = burst * kBudgetUnit - entry.milliTokens;
  return entry.milliTokens + (elapsed >= room / perSecond + 1 ? room : elapsed * perSecond);
}

// Refills the entry for the time since its last use and takes one token;
// false when none is left.
template <typename Entry>
bool TakeToken(Entry& entry, uint32_t now, uint32_t perSecond, uint32_t burst) {
  entry.milliTokens = RefilledTokens(entry, now, perSecond, burst);
  entry.lastRefill = now;
  if (entry.milliTokens < kBudgetUnit) return false;
  entry.milliTokens -= kBudgetUnit;
  return true;
}

// The entry of address in the table (entries with fields address,
// milliTokens and lastRefill; address 0 marks a free one). An address not in
// its set takes a free entry, or one that has refilled to the burst (it
// tells nothing an entry starting full would not), and starts full;
// otherwise it replaces the entry of its set unused for longest, after
// onReplace(old entry) has seen it, and starts with kNewcomerBurst.
template <typename Entry, uint32_t N, typename OnReplace>
Entry& BudgetOf(Entry (&table)[N], uint32_t address, uint32_t now, uint32_t perSecond,
                uint32_t burst, OnReplace&& onReplace) {
  static_assert(N == kBudgetTableLength, "tables are hashed into kBudgetSets sets");
  Entry* set = &table[BudgetSetOf(address) * kBudgetWays];
  Entry* spare = nullptr;
  Entry* oldest = &set[0];
  for (uint32_t way = 0; way < kBudgetWays; ++way) {
    Entry& entry = set[way];
    if (entry.address == address) return entry;
    if (spare != nullptr) continue;
    if (entry.address == 0 || RefilledTokens(entry, now, perSecond, burst) == burst * kBudgetUnit) {
      spare = &entry;
    } else if (now - entry.lastRefill > now - oldest->lastRefill) {
      oldest = &entry;
    }
  }
  Entry* taken = spare != nullptr ? spare : oldest;
  if (taken->address != 0) onReplace(*taken);
  *taken = Entry{};
  taken->address = address;
  const uint32_t start = spare != nullptr || burst < kNewcomerBurst ? burst : kNewcomerBurst;
  taken->milliTokens = start * kBudgetUnit;
  taken->lastRefill = now;
  return *taken;
}

}  // namespace tarn
