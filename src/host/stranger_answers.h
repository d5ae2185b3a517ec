// The answers a host gives to strangers (addresses that have not joined),
// limited per address by a token bucket, so that a forged request cannot
// make the host send many times its size to a victim for as long as it is
// repeated. Joined clients are never limited.
#pragma once

#include <cstdint>

namespace tarn {

// Up to 10 answers a second per address, after a burst of 20. A client asks
// about once a second while it enumerates and once a second while it joins,
// and a few clients sharing one address still fit; a forged flood from one
// address reflects at most about 2.6 KB a second.
inline constexpr uint32_t kStrangerAnswersPerSecond = 10;
inline constexpr uint32_t kStrangerAnswerBurst = 20;
// Addresses remembered; a new one replaces the one unused for longest.
inline constexpr uint32_t kStrangerTableLength = 256;

struct StrangerBucket {
  uint32_t address;      // network byte order; 0 while the entry is free
  uint32_t milliTokens;  // answers left, in thousandths
  uint32_t lastRefill;   // clock reading of the last refill
};

struct StrangerTable {
  StrangerBucket buckets[kStrangerTableLength];
};

// Takes one answer from the address's bucket, refilled for the time since
// its last use; false when none is left. now is the millisecond clock.
bool TakeStrangerAnswer(StrangerTable& table, uint32_t address, uint32_t now);

// The hosted session's table, used by the ServerThread's dispatch with the
// host lock held, and emptied as a session is hosted.
StrangerTable& HostStrangers();
void ClearStrangerTable(StrangerTable& table);

}  // namespace tarn
