// MSG_DATA from a client: the sign of life of a client with a player, and the
// way its application data reach the host application.
#include "host/host_tables.h"
#include "host/server_handlers.h"
#include "messaging/link.h"
#include "state/library_state.h"
#include "protocol/message_read.h"

namespace tarn {

HandlerOutput OnData(const TakenMessage& m, uint32_t sender) {
  DataView data{};
  if (!ReadData(m, &data)) return {};
  ClientRecord* client = FindClient(sender);
  if (client == nullptr) return {};
  // Data that no player carries keep nothing alive: a forged source could
  // otherwise hold a slot that never plays with one datagram a minute. A
  // client whose player the host application destroyed idles out unless it
  // creates another.
  const PlayerRecord* player = FindPlayerOfClient(sender);
  if (player == nullptr) return {};
  client->idleTicks = 0;
  if (data.payloadSize != 0) Deliver(State().host.link, data.payload, data.payloadSize, player->id);
  return {};
}

}  // namespace tarn
