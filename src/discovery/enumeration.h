// The application side of session enumeration: tarn_EnumSessions and
// tarn_StopEnumSessions.
#pragma once

#include <cstdint>

#include "tarn/tarn.h"

namespace tarn {

uint32_t EnumSessions(const SessionDesc* desc, EnumSessionsCallback callback, uint32_t context);
uint32_t StopEnumSessions();

// Stops a running enumeration, waiting for the EnumThread's end. Refused with
// TARN_ERR_ENUM_RUNNING from inside a callback (see OnEnumThread); TARN_OK
// otherwise, also when none runs.
uint32_t StopRunningEnumeration();

}  // namespace tarn
