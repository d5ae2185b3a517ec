/*
 * Remembers which addresses echoed their join challenge, for a later join to look up or use up.
 * Age is judged only at lookup, so an expired echo stays in its slot, counting for nothing, until
 * renewed, overwritten or cleared.
 */
#include "host/join_proof.h"

#include <string>

#include "host/epoch_challenge.h"
#include "platform/environment.h"

namespace tarn {

namespace {

struct Echoed {
  uint32_t address;  // 0 while the slot is free
  uint32_t at;
};

struct JoinProofs {
  Echoed slots[kJoinProofSlots];
  uint32_t next;  // the slot the next echo takes
};

JoinProofs proofs;

}  // namespace

bool ProofRequiredByEnvironment() {
  std::string value;
  return ReadEnvironmentVariable(kRequireProofVariable, &value) && value == "1";
}

std::optional<uint64_t> JoinChallengeValue(uint32_t address, uint32_t now) {
  return EpochChallengeValue(ChallengeDomain::kJoin, address, now);
}

bool TakeJoinChallengeEcho(uint32_t address, uint64_t value, uint32_t now) {
  if (!EpochChallengeMatches(ChallengeDomain::kJoin, address, value, now)) return false;
  // A repeated echo renews its own slot, so one address cannot crowd out the others.
  for (Echoed& slot : proofs.slots) {
    if (slot.address == address) {
      slot.at = now;
      return true;
    }
  }
  // Slots are taken in turn, whatever they hold: after 63 comes 0.
  proofs.slots[proofs.next] = Echoed{address, now};
  proofs.next = (proofs.next + 1) % kJoinProofSlots;
  return true;
}

namespace {

Echoed* FreshEcho(uint32_t address, uint32_t now) {
  for (Echoed& slot : proofs.slots) {
    // Unsigned subtraction survives the clock's wrap: at 0xFFFFFFFB and now 5 give an age of 10.
    if (slot.address == address && now - slot.at <= kJoinProofKeepMs) return &slot;
  }
  return nullptr;
}

}  // namespace

bool HasJoinProof(uint32_t address, uint32_t now) { return FreshEcho(address, now) != nullptr; }

bool TakeJoinProof(uint32_t address, uint32_t now) {
  Echoed* echo = FreshEcho(address, now);
  if (echo == nullptr) return false;
  *echo = Echoed{};
  return true;
}

void ClearJoinProofs() { proofs = JoinProofs{}; }

}  // namespace tarn
