// The answers a host gives to requests that need no joined session: session
// information and join replies to every address, and create and leave
// replies to addresses that have not joined. A forged source needs no
// return path, so each such answer takes a token from its address's bucket
// and one from a bucket shared by all addresses: a forged request cannot make
// the host send many times its size to a victim, nor to many victims at
// once, for as long as it is repeated. Joined clients' other requests and
// their data are never limited.
//
// Join replies are smaller than join requests and reflect nothing, so they
// share a bucket of their own, sized for the host's CPU: a flood of forged
// joins leaves the session information that others ask for untouched.
#pragma once

#include <cstdint>

#include "host/address_budget.h"

namespace tarn {

// Up to 10 answers a second per address, after a burst of 20. A client asks
// about once a second while it enumerates and once a second while it joins,
// and a few clients sharing one address still fit; a forged flood from one
// address reflects at most about 2.6 KB a second.
inline constexpr uint32_t kStrangerAnswersPerSecond = 10;
inline constexpr uint32_t kStrangerAnswerBurst = 20;
// Up to 2,000 answers a second for all addresses together, about 0.5 MB a
// second of session information, after a burst of as many: a crowd of a few
// hundred clients enumerating and joining at once is answered in full.
inline constexpr uint32_t kAllStrangerAnswersPerSecond = 2000;
inline constexpr uint32_t kAllStrangerAnswerBurst = 2000;

// Up to 20,000 join replies a second for all addresses together, after a
// burst of as many: at what answering one costs the host (bench_host's
// BM_AnswerJoin, about 4.3 us, nearly all of it the reply's send), a flood
// of forged joins takes at most about 9% of a core beyond reading them,
// while a crowd of thousands joining at once is answered in full.
inline constexpr uint32_t kAllJoinAnswersPerSecond = 20000;
inline constexpr uint32_t kAllJoinAnswerBurst = 20000;
static_assert(kAllJoinAnswersPerSecond >= kAllStrangerAnswersPerSecond,
              "joins are never held tighter than the answers that reflect");

struct StrangerBucket {
  uint32_t address;      // network byte order; 0 while the entry is free
  uint32_t milliTokens;  // answers left, in thousandths
  uint32_t lastRefill;   // clock reading of the last refill
};

struct StrangerTable {
  StrangerBucket buckets[kBudgetTableLength];
  SharedBudget all;
  SharedBudget joins;
};

// Takes one answer from the address's bucket and one from the shared one of
// the answers that reflect (session information, and create and leave
// replies to strangers), each refilled for the time since its last use;
// false when either has none left. now is the millisecond clock.
bool TakeStrangerAnswer(StrangerTable& table, uint32_t address, uint32_t now);

// What a join request from an address gets from the budgets.
enum class JoinHearing : uint8_t {
  kHeard,      // a token of the address's own and one of the joins' shared bound
  kChallenge,  // over the address's own limit: a challenge, from the shared bound
  kNothing,    // the shared bound is spent
};

// The budgets' word on a join from address at now. An address that echoed a
// join challenge lately (echoed) has shown it receives what is sent to it:
// it is heard past its own limit, which forged requests in its name may have
// spent, within the shared bound. Any other address over its own limit gets
// a challenge no bigger than its request, so that forged enumerations or
// joins in a client's name cannot keep it from joining.
JoinHearing TakeJoinAnswer(StrangerTable& table, uint32_t address, uint32_t now, bool echoed);

// The hosted session's table, used by the ServerThread's dispatch with the
// host lock held, and emptied as a session is hosted.
StrangerTable& HostStrangers();
void ClearStrangerTable(StrangerTable& table);

}  // namespace tarn
