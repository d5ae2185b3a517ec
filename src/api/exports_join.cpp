// The exported join functions: the tests of each, then one call into the
// client subsystem.
#include "api/common_tests.h"
#include "api/network_threads.h"
#include "api/shield.h"
#include "client/join.h"
#include "tarn/tarn.h"

using tarn::FrameTests;
using tarn::Shield;

extern "C" {

TARN_API uint32_t TARN_CALL tarn_JoinSession(SessionDesc* desc) {
  return Shield([=] {
    if (const uint32_t r = FrameTests()) return r;
    if (desc == nullptr) return TARN_ERR_INVALID_PARAM;
    if (desc->size != TARN_SESSION_DESC_SIZE) return TARN_ERR_BAD_DESC_SIZE;
    return tarn::JoinSession(desc);
  });
}

TARN_API uint32_t TARN_CALL tarn_CancelJoin(void) {
  return Shield([] { return tarn::CancelJoin(); });
}

}  // extern "C"
