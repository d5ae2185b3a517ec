// Joins that first prove the joining address is its own: it has echoed a
// challenge, which a forger off the path never sees.
// - A host that requires proof gives a stranger's join a place only then, so
//   a forged join holds no place. It is set for the session by
//   TARN_REQUIRE_PROOF=1 in the host's environment when the session is
//   hosted; the SessionDesc is the application's and says nothing of it. A
//   client of the original wire drops the unknown type and cannot join.
// - Any host challenges a join whose address is over its own limit (forged
//   requests in its name may have spent it), and hears the address past
//   that limit once it has echoed, so that a forger cannot keep a client
//   from joining.
// A tarn client's join echoes the challenge and asks again at once.
//
// The challenge's value is derived from the session's secret, the address
// and the clock's epoch, so a flood of forged joins fills nothing; only the
// addresses that echoed it are kept, a few seconds each, in a small table
// that only real owners of an address can reach.
//
// ServerThread, with the host lock held.
#pragma once

#include <cstdint>
#include <optional>

namespace tarn {

inline constexpr char kRequireProofVariable[] = "TARN_REQUIRE_PROOF";

// An echo lets the address join (once, where proof is required) within
// this long.
inline constexpr uint32_t kJoinProofKeepMs = 10000;
// Echoes kept at once; the oldest goes first.
inline constexpr uint32_t kJoinProofSlots = 64;

// Whether TARN_REQUIRE_PROOF asks for it: "1" does, anything else or unset
// does not.
bool ProofRequiredByEnvironment();

// The value to challenge address with at now (host/epoch_challenge.h); none
// when the session has no secret (then nobody can prove itself and no
// stranger joins).
std::optional<uint64_t> JoinChallengeValue(uint32_t address, uint32_t now);
// An echo of value from address at now: true, and the address may join
// once, when it is a value the host gave it lately.
bool TakeJoinChallengeEcho(uint32_t address, uint64_t value, uint32_t now);
// Whether address echoed within kJoinProofKeepMs; Take uses its echo up,
// for a place in a session that requires proof.
bool HasJoinProof(uint32_t address, uint32_t now);
bool TakeJoinProof(uint32_t address, uint32_t now);
// Forgets every echo: a session is hosted.
void ClearJoinProofs();

}  // namespace tarn
