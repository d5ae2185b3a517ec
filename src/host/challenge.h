// The challenge to a proven client's address that speaks plain again. Its
// plain requests are refused, as anyone off the path could have forged them;
// the address is sent a random value instead, which only its real owner
// receives. A tarn client that asked for something (an enumeration, a join)
// echoes it and asks again; the echo ends the old client entry, as a rejoin
// does, and the address is a stranger from then on. The client of the old
// entry, if it still runs, refuses the challenge as a forgery of its host.
#pragma once

#include <cstdint>

namespace tarn {

// A plain request from a proven client's address is challenged at most once
// per this many milliseconds, with the same value until the entry ends: a
// forger who sends plain requests in a client's name cannot make the host
// send that client more than this, and never more bytes than it sent.
inline constexpr uint32_t kChallengeGapMs = 100;

// The host's PlainFromProvenHandler (transport/peer_keys.h): answers a plain
// request from a proven client with a challenge, and the echo of the
// challenge by ending the entry. Takes the host lock.
void ChallengePlainFromProven(const uint8_t* body, uint32_t length, uint32_t address);

}  // namespace tarn
