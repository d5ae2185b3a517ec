// The exported message functions: each makes the common tests in its order,
// then takes the host side when the process hosts and the client side when
// it has joined.
#include "api/common_tests.h"
#include "api/shield.h"
#include "host/application_receive.h"
#include "host/host_send.h"
#include "client/client_messages.h"
#include "protocol/message_catalogue.h"
#include "tarn/tarn.h"
#include "transport/frames.h"

using tarn::FrameTests;
using tarn::Hosting;
using tarn::Joined;
using tarn::SessionOpen;
using tarn::Shield;

namespace {

// A payload that one datagram cannot carry would be queued and lost at the
// send: as unsendable as an empty one. The 16-bit length of MSG_DATA allows
// longer ones, so a datagram's limit is the tighter.
static_assert(tarn::kMaxUdpPayload - tarn::kPlainHeaderLength <= tarn::kMaxMessageLength);
bool SendableData(const uint8_t* data, uint32_t size) {
  return data != nullptr && size != 0 && size <= tarn::LongestPlainBody() - tarn::kDataOverhead;
}

}  // namespace

extern "C" {

TARN_API uint32_t TARN_CALL tarn_SendToClient(const uint8_t* data, uint32_t size, PlayerId to) {
  return Shield([=] {
    if (const uint32_t r = FrameTests()) return r;
    if (!SessionOpen()) return TARN_ERR_NO_SESSION;
    if (!SendableData(data, size)) return TARN_ERR_INVALID_PARAM;
    if (!Hosting()) return TARN_ERR_NOT_HOST;
    return tarn::SendToClient(data, size, to);
  });
}

TARN_API uint32_t TARN_CALL tarn_SendToServer(const uint8_t* data, uint32_t size) {
  return Shield([=] {
    if (const uint32_t r = FrameTests()) return r;
    if (!SessionOpen()) return TARN_ERR_NO_SESSION;
    if (!SendableData(data, size)) return TARN_ERR_INVALID_PARAM;
    if (!Joined()) return TARN_ERR_NOT_CLIENT;
    return tarn::SendToServer(data, size);
  });
}

TARN_API uint32_t TARN_CALL tarn_GetMessage(uint8_t* buffer, uint32_t* size, uint32_t* tag) {
  return Shield([=] {
    if (const uint32_t r = FrameTests()) return r;
    if (!SessionOpen()) return TARN_ERR_NO_SESSION;
    if (buffer == nullptr || size == nullptr || tag == nullptr) return TARN_ERR_INVALID_PARAM;
    if (Hosting()) return tarn::HostTakeMessage(buffer, size, tag);
    return tarn::ClientTakeMessage(buffer, size, tag);
  });
}

TARN_API uint32_t TARN_CALL tarn_WaitForMessage(uint32_t timeoutMs) {
  return Shield([=] {
    if (const uint32_t r = FrameTests()) return r;
    if (!SessionOpen()) return TARN_ERR_NO_SESSION;
    if (Hosting()) return tarn::HostWaitForMessage(timeoutMs);
    return tarn::ClientWaitForMessage(timeoutMs);
  });
}

}  // extern "C"
