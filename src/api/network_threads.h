// The one place that keeps to one network thread at a time: every function
// that starts a network thread first ends the others (an enumeration is
// stopped, a pending join cancelled) through the rule here. Each runs once
// its export has made its tests.
#pragma once

#include <cstdint>

#include "tarn/tarn.h"

namespace tarn {

// tarn_EnumSessions: a pending join is cancelled before the EnumThread starts.
uint32_t EnumSessions(const SessionDesc* desc, EnumSessionsCallback callback, uint32_t context);

// tarn_JoinSession: the JoinThread takes over the receive socket from the
// EnumThread.
uint32_t JoinSession(const SessionDesc* desc);

// tarn_HostSession: a running enumeration is stopped
// and a pending join cancelled before the ServerThread starts.
uint32_t HostSession(const SessionDesc& desc);

// Stops a running enumeration and cancels a pending join, returning once
// their threads have ended. TARN_OK; TARN_ERR_ENUM_RUNNING on the EnumThread
// itself (a call from the enumeration callback), which cannot wait for its
// own end.
uint32_t StopOtherNetworkThreads();

}  // namespace tarn
