// The client's data path on the application thread.
#include "messaging/client_messaging.h"

#include "protocol/message_build.h"
#include "protocol/message_catalogue.h"
#include "queue/message_ring.h"
#include "state/library_state.h"

namespace tarn {

uint32_t SendToServer(const uint8_t* data, uint32_t size) {
  LibraryState& s = State();
  if (s.frame.initialized == 0) return TARN_ERR_NOT_INITIALIZED;
  if (s.frame.tcpipStarted == 0) return TARN_ERR_TCPIP_NOT_STARTED;
  if (s.session.inSession.load(std::memory_order_acquire) == 0) return TARN_ERR_NO_SESSION;
  if (data == nullptr || size == 0 || size > kMaxDataPayload) return TARN_ERR_INVALID_PARAM;
  if (s.session.role.load(std::memory_order_acquire) != kRoleClient) return TARN_ERR_NOT_CLIENT;
  const uint32_t length = BuildData(s.buffers.sendBuffer, kBufferSize, data, size);
  if (PushMessage(s.buffers.sendBuffer, length, s.client.clientOutgoing, s.client.serverDataAddress)) {
    WakeForQueuedWork(s.client.clientThread);
  }
  return TARN_OK;
}

uint32_t ClientGetMessage(uint8_t* buffer, uint32_t* size, uint32_t* tag) {
  uint32_t length = 0;
  uint32_t messageTag = 0;
  if (!PopMessage(buffer, &length, State().client.clientIncoming, &messageTag)) {
    return TARN_ERR_NO_MESSAGE;
  }
  *size = length;
  *tag = messageTag;
  return TARN_OK;
}

uint32_t ClientGetServerId(PlayerId* out) {
  *out = State().client.serverPlayerId;
  return TARN_OK;
}

}  // namespace tarn
