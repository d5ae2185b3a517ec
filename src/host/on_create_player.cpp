// MSG_CREATE_PLAYER: a joined client asks for its player. A client has at
// most one: a repeated request is answered with the player it already has.
#include <cstring>

#include "host/host_tables.h"
#include "host/server_handlers.h"
#include "messaging/link.h"
#include "state/library_state.h"
#include "protocol/message_build.h"
#include "protocol/message_read.h"
#include "protocol/player_id.h"

namespace tarn {

namespace {

HandlerOutput Reply(uint32_t status, PlayerId id) {
  HandlerOutput out;
  out.answerLength = BuildCreatePlayerReply(out.answer, sizeof out.answer, status, id);
  return out;
}

}  // namespace

HandlerOutput OnCreatePlayer(const TakenMessage& m, uint32_t sender) {
  // desc.playerData points at the data that follow the PlayerDesc in the
  // message, which the catalogue has checked are all there.
  CreatePlayerView request{};
  if (!ReadCreatePlayer(m, &request)) return {};

  ClientRecord* client = FindClient(sender);
  if (client == nullptr) return Reply(kRequestRefused, kNoPlayer);
  if (const PlayerRecord* existing = FindPlayerOfClient(sender)) return Reply(kRequestDone, existing->id);

  PlayerId id = kNoPlayer;
  if (CreatePlayerRecord(request.desc, 0, 1, client, &id) != TARN_OK) {
    return Reply(kRequestRefused, kNoPlayer);
  }
  // A created player is the one activity that a client without one can show:
  // its silence counts from here.
  client->idleTicks = 0;
  HandlerOutput out = Reply(kRequestDone, id);

  uint8_t notice[kPlayerNoticeLength];
  const uint32_t length = BuildPlayerCreated(notice, sizeof notice, id);
  Deliver(State().host.link, notice, length, 0);
  out.logEntry = true;
  std::memcpy(out.logName, FindPlayer(id)->desc.name, sizeof out.logName);
  return out;
}

}  // namespace tarn
