// The tests that exported functions make before their own: initialised
// (1), TCP/IP started (512), a session open (4).
#pragma once

#include <cstdint>

#include "state/library_state.h"
#include "tarn/tarn.h"

namespace tarn {

// TARN_OK when the library is initialised and its endpoints are open.
inline uint32_t FrameTests() {
  const LibraryState& s = State();
  if (s.frame.initialized == 0) return TARN_ERR_NOT_INITIALIZED;
  if (s.frame.tcpipStarted == 0) return TARN_ERR_TCPIP_NOT_STARTED;
  return TARN_OK;
}

inline bool SessionOpen() { return State().session.inSession != 0; }

inline bool Hosting() { return State().session.role == kRoleHost; }

}  // namespace tarn
