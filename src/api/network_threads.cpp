// One network thread at a time: what each start of a network thread ends
// first.
#include "api/network_threads.h"

#include "client/join.h"
#include "discovery/enumeration.h"
#include "host/hosting.h"
#include "tarn/tarn.h"

namespace tarn {

uint32_t EnumSessions(const SessionDesc* desc, EnumSessionsCallback callback, uint32_t context) {
  return StartEnumeration(desc, callback, context, CancelJoin);
}

// StopRunningEnumeration refuses only on the EnumThread, which the join has
// refused before.
uint32_t JoinSession(const SessionDesc* desc) { return StartOrPollJoin(desc, StopRunningEnumeration); }

uint32_t HostSession(const SessionDesc& desc) { return StartHosting(desc, StopOtherNetworkThreads); }

uint32_t StopOtherNetworkThreads() {
  if (const uint32_t stopped = StopRunningEnumeration()) return stopped;
  CancelJoin();
  return TARN_OK;
}

}  // namespace tarn
