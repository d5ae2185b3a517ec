// MSG_DATA from a client: the only sign of life that resets its idle count,
// and the way its application data reach the host application.
#include "host/host_tables.h"
#include "host/server_handlers.h"
#include "messaging/host_exchange.h"
#include "protocol/message_read.h"

namespace tarn {

void OnData(const TakenMessage& m, uint32_t sender) {
  DataView data{};
  if (!ReadData(m, &data)) return;
  ClientRecord* client = FindClient(sender);
  if (client == nullptr) return;
  client->idleSeconds = 0;
  // A client whose player the host application destroyed stays alive but
  // has nobody to speak for.
  const PlayerRecord* player = FindPlayerOfClient(sender);
  if (player == nullptr || data.payloadSize == 0) return;
  QueueToHost(data.payload, data.payloadSize, player->id);
}

}  // namespace tarn
