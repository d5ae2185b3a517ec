// The exported session functions. Each makes the common tests in its order,
// then takes the host side when the process hosts and the client side when
// it has joined.
#include "api/common_tests.h"
#include "api/network_threads.h"
#include "api/shield.h"
#include "client/client_messages.h"
#include "client/client_requests.h"
#include "host/hosting.h"
#include "tarn/tarn.h"

using tarn::FrameTests;
using tarn::Hosting;
using tarn::SessionOpen;
using tarn::Shield;

extern "C" {

TARN_API uint32_t TARN_CALL tarn_HostSession(SessionDesc* desc) {
  return Shield([=] {
    if (const uint32_t r = FrameTests()) return r;
    if (desc == nullptr) return TARN_ERR_INVALID_PARAM;
    if (desc->size != TARN_SESSION_DESC_SIZE) return TARN_ERR_BAD_DESC_SIZE;
    // The ServerThread would share the receive socket with whatever thread
    // the open session runs; the application closes that session first.
    if (SessionOpen()) return TARN_ERR_IN_SESSION;
    return tarn::HostSession(*desc);
  });
}

TARN_API uint32_t TARN_CALL tarn_CreatePlayer(PlayerId* outId, PlayerDesc* desc, uint32_t flags) {
  return Shield([=] {
    if (const uint32_t r = FrameTests()) return r;
    if (outId == nullptr || desc == nullptr) return TARN_ERR_INVALID_PARAM;
    // Player data are copied at once; a size without the data to copy is
    // as unusable as a missing record.
    if (desc->playerDataSize != 0 && desc->playerData == nullptr) return TARN_ERR_INVALID_PARAM;
    if (!SessionOpen()) return TARN_ERR_NO_SESSION;
    if (Hosting()) return tarn::HostCreatePlayer(outId, *desc, flags);
    return tarn::ClientCreatePlayer(outId, desc);
  });
}

TARN_API uint32_t TARN_CALL tarn_DestroyPlayer(PlayerId id) {
  return Shield([=] {
    if (const uint32_t r = FrameTests()) return r;
    if (!SessionOpen()) return TARN_ERR_NO_SESSION;
    if (Hosting()) return tarn::HostDestroyPlayer(id);
    return tarn::ClientDestroyPlayer(id);
  });
}

TARN_API uint32_t TARN_CALL tarn_CloseSession(void) {
  return Shield([] {
    if (const uint32_t r = FrameTests()) return r;
    if (!SessionOpen()) return TARN_ERR_NO_SESSION;
    if (Hosting()) return tarn::HostCloseSession();
    return tarn::ClientCloseSession();
  });
}

TARN_API uint32_t TARN_CALL tarn_GetPlayerName(PlayerId id, PlayerDesc* out) {
  return Shield([=] {
    if (const uint32_t r = FrameTests()) return r;
    if (!SessionOpen()) return TARN_ERR_NO_SESSION;
    if (out == nullptr) return TARN_ERR_INVALID_PARAM;
    if (Hosting()) return tarn::HostGetPlayerName(id, out);
    return tarn::ClientGetPlayerName(id, out);
  });
}

TARN_API uint32_t TARN_CALL tarn_GetServerId(PlayerId* out) {
  return Shield([=] {
    if (const uint32_t r = FrameTests()) return r;
    if (!SessionOpen()) return TARN_ERR_NO_SESSION;
    if (out == nullptr) return TARN_ERR_INVALID_PARAM;
    if (Hosting()) return tarn::HostGetServerId(out);
    return tarn::ClientGetServerId(out);
  });
}

}  // extern "C"
