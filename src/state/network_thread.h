// What the network threads share: the rule that at most one of them uses the
// receive socket at a time, as a role sees it.
#pragma once

#include <cstdint>

namespace tarn {

// Ends whatever other network thread runs, returning once it has ended:
// TARN_OK, or a refusal that the role returns as it stands. The api owns the
// rule and hands it to the role, which calls it after its own tests and
// before it starts its thread.
using StopOtherThreads = uint32_t (*)();

}  // namespace tarn
