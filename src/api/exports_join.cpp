// The exported join functions: thin shims over the client subsystem.
#include "api/network_threads.h"
#include "api/shield.h"
#include "client/join.h"
#include "tarn/tarn.h"

using tarn::Shield;

extern "C" {

TARN_API uint32_t TARN_CALL tarn_JoinSession(SessionDesc* desc) {
  return Shield([=] { return tarn::JoinSession(desc); });
}

TARN_API uint32_t TARN_CALL tarn_CancelJoin(void) {
  return Shield([] { return tarn::CancelJoin(); });
}

}  // extern "C"
