// The application side of session enumeration: tarn_EnumSessions and
// tarn_StopEnumSessions.
#pragma once

#include <cstdint>

#include "tarn/tarn.h"
#include "threads/library_thread.h"

namespace tarn {

// tarn_EnumSessions' own tests, then stopOthers (the api's rule of one
// network thread at a time) and the start of the EnumThread.
uint32_t StartEnumeration(const SessionDesc* desc, EnumSessionsCallback callback, uint32_t context,
                          StopOtherThreads stopOthers);
uint32_t StopEnumSessions();

// Stops a running enumeration, waiting for the EnumThread's end. Refused with
// TARN_ERR_ENUM_RUNNING from inside a callback (see OnEnumThread); TARN_OK
// otherwise, also when none runs.
uint32_t StopRunningEnumeration();

}  // namespace tarn
