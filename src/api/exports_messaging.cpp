// The exported send functions.
#include "api/common_tests.h"
#include "api/shield.h"
#include "host/host_send.h"
#include "messaging/client_messaging.h"
#include "protocol/message_catalogue.h"
#include "tarn/tarn.h"

using tarn::FrameTests;
using tarn::Hosting;
using tarn::SessionOpen;
using tarn::Shield;

extern "C" {

TARN_API uint32_t TARN_CALL tarn_SendToClient(const uint8_t* data, uint32_t size, PlayerId to) {
  return Shield([=] {
    if (const uint32_t r = FrameTests()) return r;
    if (!SessionOpen()) return TARN_ERR_NO_SESSION;
    // A payload that the 16-bit length of MSG_DATA cannot express is as
    // unsendable as an empty one.
    if (data == nullptr || size == 0 || size > tarn::kMaxDataPayload) {
      return TARN_ERR_INVALID_PARAM;
    }
    if (!Hosting()) return TARN_ERR_NOT_HOST;
    return tarn::SendToClient(data, size, to);
  });
}

TARN_API uint32_t TARN_CALL tarn_SendToServer(const uint8_t* data, uint32_t size) {
  return Shield([=] { return tarn::SendToServer(data, size); });
}

}  // extern "C"
