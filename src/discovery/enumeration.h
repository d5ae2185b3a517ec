// The application side of session enumeration: tarn_EnumSessions and
// tarn_StopEnumSessions.
#pragma once

#include <cstdint>

#include "tarn/tarn.h"
#include "threads/library_thread.h"

namespace tarn {

// tarn_EnumSessions once its export has made its tests (endpoints open, desc
// and callback given, no session open): refused while an enumeration runs,
// else stopOthers (the api's rule of one network thread at a time) and the
// start of the EnumThread.
uint32_t StartEnumeration(const SessionDesc* desc, EnumSessionsCallback callback, uint32_t context,
                          StopOtherThreads stopOthers);
// tarn_StopEnumSessions once its export has made the common tests.
uint32_t StopEnumSessions();

// Stops a running enumeration, waiting for the EnumThread's end. Refused with
// TARN_ERR_ENUM_RUNNING from inside a callback (see OnEnumThread); TARN_OK
// otherwise, also when none runs.
uint32_t StopRunningEnumeration();

}  // namespace tarn
