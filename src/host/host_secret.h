// The hosted session's secret: 128 bits from the system's random source,
// drawn as the session is hosted. What the host derives from it for an
// address (its half of a client's key, the value it challenges a stranger
// with) needs no entry to be kept: a forger's requests fill nothing, and
// only this host can make the values again.
//
// Drawn before the ServerThread starts and read by it, so the thread's
// start orders the two; never changed while it runs.
#pragma once

#include <cstdint>
#include <optional>

namespace tarn {

// Draws a new secret; false, and none held, when the source fails.
bool DrawHostSecret();
// Forgets it: the session ends.
void ForgetHostSecret();

// SipHash-2-4 under the secret of the address (network byte order, as
// stored) and input; none while no secret is held.
std::optional<uint64_t> HostDerived(uint32_t address, uint64_t input);

}  // namespace tarn
