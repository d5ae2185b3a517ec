// tarn_EnumSessions and tarn_StopEnumSessions.
#include "discovery/enumeration.h"

#include "discovery/enum_thread.h"
#include "discovery/session_list.h"
#include "protocol/guid.h"
#include "state/library_state.h"

namespace tarn {

uint32_t StartEnumeration(const SessionDesc* desc, EnumSessionsCallback callback, uint32_t context,
                          StopOtherThreads stopOthers) {
  EnumBlock& e = State().enumeration;
  if (IsRunning(e.enumThread)) {
    // The callback of the running enumeration, not this call's. From inside
    // a callback the report is running already: reporting again from there
    // would recurse for as long as the callback calls back.
    if (!InsideEnumCallback()) ReportSessions(e, OnEnumThread());
    return TARN_ERR_ENUM_RUNNING;
  }
  stopOthers();
  e.enumCallback = callback;
  e.enumContext = context;
  CopyGuid(e.enumGuid, desc->applicationGuid);
  return StartEnumThread();
}

uint32_t StopEnumSessions() {
  if (!IsRunning(State().enumeration.enumThread)) return TARN_ERR_ENUM_NOT_RUNNING;
  return StopRunningEnumeration();
}

uint32_t StopRunningEnumeration() {
  EnumBlock& e = State().enumeration;
  if (!IsRunning(e.enumThread)) return TARN_OK;
  if (OnEnumThread()) return TARN_ERR_ENUM_RUNNING;
  StopEnumThread();
  return TARN_OK;
}

}  // namespace tarn
