// The exported enumeration functions: the tests of each, then one call into
// the discovery subsystem.
#include "api/common_tests.h"
#include "api/network_threads.h"
#include "api/shield.h"
#include "discovery/enumeration.h"
#include "tarn/tarn.h"

using tarn::FrameTests;
using tarn::SessionOpen;
using tarn::Shield;

extern "C" {

TARN_API uint32_t TARN_CALL tarn_EnumSessions(SessionDesc* desc, uint32_t reserved1,
                                              EnumSessionsCallback callback, uint32_t context,
                                              uint32_t reserved2) {
  (void)reserved1;
  (void)reserved2;
  // The capture copies the pointer, not the record, so EnumSessions works on the caller's own
  // desc.
  return Shield([=] {
    if (const uint32_t r = FrameTests()) return r;
    // Arguments are tested before the session, so a null desc passed while a session is open
    // yields TARN_ERR_INVALID_PARAM, not TARN_ERR_IN_SESSION.
    if (desc == nullptr || callback == nullptr) return TARN_ERR_INVALID_PARAM;
    if (SessionOpen()) return TARN_ERR_IN_SESSION;
    return tarn::EnumSessions(desc, callback, context);
  });
}

TARN_API uint32_t TARN_CALL tarn_StopEnumSessions(void) {
  return Shield([] {
    // Unlike tarn_EnumSessions, this does not refuse the call while a session is open.
    if (const uint32_t r = FrameTests()) return r;
    return tarn::StopEnumSessions();
  });
}

}  // extern "C"
