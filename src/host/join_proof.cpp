#include "host/join_proof.h"

#include <string>

#include "host/host_secret.h"
#include "platform/environment.h"

namespace tarn {

namespace {

// Tells a join challenge's derivation from the host's other ones.
constexpr uint64_t kJoinChallengeTag = uint64_t{0x4A4F494E} << 32;  // "JOIN"

struct Echoed {
  uint32_t address;  // 0 while the slot is free
  uint32_t at;
};

struct JoinProofs {
  Echoed slots[kJoinProofSlots];
  uint32_t next;  // the slot the next echo takes
};

JoinProofs proofs;

uint64_t ValueOfEpoch(uint32_t address, uint32_t epoch) {
  const auto derived = HostDerived(address, kJoinChallengeTag | epoch);
  if (!derived) return 0;
  // 0 stands for no value.
  return *derived != 0 ? *derived : 1;
}

}  // namespace

bool ProofRequiredByEnvironment() {
  std::string value;
  return ReadEnvironmentVariable(kRequireProofVariable, &value) && value == "1";
}

uint64_t JoinChallengeValue(uint32_t address, uint32_t now) {
  return ValueOfEpoch(address, now / kJoinChallengeEpochMs);
}

bool TakeJoinChallengeEcho(uint32_t address, uint64_t value, uint32_t now) {
  const uint32_t epoch = now / kJoinChallengeEpochMs;
  if (value == 0 || (value != ValueOfEpoch(address, epoch) && value != ValueOfEpoch(address, epoch - 1))) {
    return false;
  }
  for (Echoed& slot : proofs.slots) {
    if (slot.address == address) {
      slot.at = now;
      return true;
    }
  }
  proofs.slots[proofs.next] = Echoed{address, now};
  proofs.next = (proofs.next + 1) % kJoinProofSlots;
  return true;
}

bool TakeJoinProof(uint32_t address, uint32_t now) {
  for (Echoed& slot : proofs.slots) {
    if (slot.address == address && now - slot.at <= kJoinProofKeepMs) {
      slot = Echoed{};
      return true;
    }
  }
  return false;
}

void ClearJoinProofs() { proofs = JoinProofs{}; }

}  // namespace tarn
