// The tests that exported functions make before their own: initialised
// (1), TCP/IP started (512), a session open (4). Only the export shims (and
// the lifecycle, whose results follow tarn_CloseTCPIP's) make them: the
// functions they call assume them passed.
#pragma once

#include <cstdint>

#include "state/library_state.h"
#include "tarn/tarn.h"

namespace tarn {

// TARN_OK when tarn_Init has run and tarn_Close has not since.
inline uint32_t InitTests() {
  if (State().startup.initialized == 0) return TARN_ERR_NOT_INITIALIZED;
  return TARN_OK;
}

// TARN_OK when the library is initialised and its endpoints are open.
inline uint32_t FrameTests() {
  if (const uint32_t r = InitTests()) return r;
  if (State().startup.tcpipStarted == 0) return TARN_ERR_TCPIP_NOT_STARTED;
  return TARN_OK;
}

inline bool SessionOpen() { return State().session.inSession != 0; }

inline bool Hosting() { return State().session.role == kRoleHost; }

inline bool Joined() { return State().session.role == kRoleClient; }

}  // namespace tarn
