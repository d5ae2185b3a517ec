// MSG_CREATE_PLAYER: a joined client asks for its player. A client has at
// most one: a repeated request is answered with the player it already has.
#include "host/host_send.h"
#include "host/host_tables.h"
#include "host/server_handlers.h"
#include "messaging/host_exchange.h"
#include "protocol/message_build.h"
#include "protocol/message_read.h"
#include "protocol/player_id.h"

namespace tarn {

namespace {

void Reply(uint32_t status, PlayerId id, uint32_t sender) {
  uint8_t answer[kCreatePlayerReplyLength];
  const uint32_t length = BuildCreatePlayerReply(answer, sizeof answer, status, id);
  SendHostFrame(answer, length, sender);
}

}  // namespace

void OnCreatePlayer(const TakenMessage& m, uint32_t sender) {
  // desc.playerData points at the data that follow the PlayerDesc in the
  // message, which the catalogue has checked are all there.
  CreatePlayerView request{};
  if (!ReadCreatePlayer(m, &request)) return;

  ClientRecord* client = FindClient(sender);
  if (client == nullptr) {
    Reply(kRequestRefused, kNoPlayer, sender);
    return;
  }
  if (const PlayerRecord* existing = FindPlayerOfClient(sender)) {
    Reply(kRequestDone, existing->id, sender);
    return;
  }

  PlayerId id = kNoPlayer;
  if (CreatePlayerRecord(request.desc, 0, 1, client, &id) != TARN_OK) {
    Reply(kRequestRefused, kNoPlayer, sender);
    return;
  }
  // A created player is the one activity that a client without one can show:
  // its silence counts from here.
  client->idleTicks = 0;
  Reply(kRequestDone, id, sender);

  uint8_t notice[kPlayerNoticeLength];
  const uint32_t length = BuildPlayerCreated(notice, sizeof notice, id);
  QueueToHost(notice, length, 0);
  WriteJoinLog(*FindPlayer(id), sender);
}

}  // namespace tarn
