// The host application's side of the message exchange: sending to a client
// through hostOutgoing and reading hostIncoming.
#include "messaging/host_exchange.h"

#include "host/host_tables.h"
#include "protocol/message_build.h"
#include "queue/message_ring.h"
#include "state/library_state.h"

namespace tarn {

uint32_t SendToClient(const uint8_t* data, uint32_t size, PlayerId to) {
  LibraryState& s = State();
  // Built on the application thread in its own buffer; the receive buffer
  // belongs to the ServerThread.
  const uint32_t length = BuildData(s.buffers.sendBuffer, kBufferSize, data, size);
  // The lookup and the use of the client's address under one holding, so
  // that the ServerThread cannot drop the client in between.
  std::lock_guard<std::mutex> hold(s.host.lock);
  const PlayerRecord* player = FindPlayer(to);
  if (player == nullptr || player->client == nullptr) return TARN_ERR_NO_SUCH_PLAYER;
  if (PushMessage(s.buffers.sendBuffer, length, s.host.hostOutgoing, player->client->address)) {
    WakeForQueuedWork(s.host.serverThread);
  }
  return TARN_OK;
}

uint32_t HostGetMessage(uint8_t* buffer, uint32_t* size, uint32_t* tag) {
  return PopMessage(buffer, size, State().host.hostIncoming, tag) ? TARN_OK
                                                                   : TARN_ERR_NO_MESSAGE;
}

}  // namespace tarn
