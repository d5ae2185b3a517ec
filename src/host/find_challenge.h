// The challenge of a tarn client's find: a value that the host derives from
// its secret, the asking address and the time, so that it keeps nothing for
// an address until that address has echoed it. A forged source never sees
// the value, so a flood of forged finds fills nothing and gets no session's
// information; the address's real owner echoes it and is answered outside
// the budget that strangers' enumerations share, within a bound of its own.
#pragma once

#include <cstdint>
#include <optional>

#include "host/stranger_answers.h"

namespace tarn {

// Answers to echoes, per address: 5 a second after a burst of 10. A client
// finds once a second, and a few clients sharing an address still fit; an
// on-path peer that reads the challenges of an address can make the host
// send it no more than about 1.3 KB a second.
inline constexpr uint32_t kFindAnswersPerSecond = 5;
inline constexpr uint32_t kFindAnswerBurst = 10;

// Challenges to all addresses together: 50,000 a second after a burst of
// as many. A challenge reflects nothing, and a bound per address would keep
// what forged sources fill; this one holds what a flood of finds costs the
// host to answer (about 4 us a send, as a join reply's) to a fifth of a
// core, and is met only by a flood of more than 2 MB a second of finds.
inline constexpr uint32_t kFindChallengesPerSecond = 50000;
inline constexpr uint32_t kFindChallengeBurst = 50000;

// The value the host challenges address with at now; none while the session
// holds no secret.
std::optional<uint64_t> FindChallengeValue(uint32_t address, uint32_t now);

// Whether value is one that the host gave address for a find at most
// kChallengeEpochsTaken epochs before now (host/epoch_challenge.h).
bool FindEchoMatches(uint32_t address, uint64_t value, uint32_t now);

// The challenges and the answers to echoes, used by the ServerThread's
// handlers with the host lock held, and started full as a session is
// hosted.
struct FindAnswerTable {
  SharedBudget challenges;
  StrangerBucket buckets[kBudgetTableLength];
};
FindAnswerTable& HostFindAnswers();
void ClearFindAnswerTable(FindAnswerTable& table);

// Takes one challenge from the shared bucket; false when it has none left.
bool TakeFindChallenge(FindAnswerTable& table, uint32_t now);
// Takes one answer from the address's bucket; false when it has none left.
bool TakeFindAnswer(FindAnswerTable& table, uint32_t address, uint32_t now);

}  // namespace tarn
