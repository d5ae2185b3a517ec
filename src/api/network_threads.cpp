// One network thread at a time: what each start of a network thread ends
// first, and what a join is handed of the enumeration before it.
#include "api/network_threads.h"

#include "client/join.h"
#include "discovery/enumeration.h"
#include "discovery/session_list.h"
#include "host/hosting.h"
#include "state/library_state.h"
#include "tarn/tarn.h"

namespace tarn {

namespace {

// A join asks the host of a session that an enumeration listed.
bool FindListedSession(const uint8_t* instanceGuid, uint32_t* outSender) {
  return FindSessionByInstance(State().enumeration, instanceGuid, outSender);
}

}  // namespace

uint32_t EnumSessions(const SessionDesc* desc, EnumSessionsCallback callback, uint32_t context) {
  return StartEnumeration(desc, callback, context, CancelJoin);
}

// StopRunningEnumeration refuses only on the EnumThread, which the join has
// refused before.
uint32_t JoinSession(const SessionDesc* desc) {
  return StartOrPollJoin(desc, FindListedSession, StopRunningEnumeration);
}

uint32_t HostSession(const SessionDesc& desc) { return StartHosting(desc, StopOtherNetworkThreads); }

uint32_t StopOtherNetworkThreads() {
  if (const uint32_t stopped = StopRunningEnumeration()) return stopped;
  CancelJoin();
  return TARN_OK;
}

}  // namespace tarn
