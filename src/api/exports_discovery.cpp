// The exported enumeration functions: thin shims over the discovery
// subsystem.
#include "api/network_threads.h"
#include "api/shield.h"
#include "discovery/enumeration.h"
#include "tarn/tarn.h"

using tarn::Shield;

extern "C" {

TARN_API uint32_t TARN_CALL tarn_EnumSessions(SessionDesc* desc, uint32_t reserved1,
                                              EnumSessionsCallback callback, uint32_t context,
                                              uint32_t reserved2) {
  (void)reserved1;
  (void)reserved2;
  return Shield([=] { return tarn::EnumSessions(desc, callback, context); });
}

TARN_API uint32_t TARN_CALL tarn_StopEnumSessions(void) {
  return Shield([] { return tarn::StopEnumSessions(); });
}

}  // extern "C"
