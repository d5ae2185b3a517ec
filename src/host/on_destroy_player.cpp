// MSG_DESTROY_PLAYER: a client destroys its own player; it can name no other.
#include "host/host_tables.h"
#include "host/server_handlers.h"
#include "protocol/message_build.h"
#include "protocol/message_read.h"

namespace tarn {

HandlerOutput OnDestroyPlayer(const TakenMessage& m, uint32_t sender) {
  uint32_t named = 0;
  if (!ReadU32Field(m, &named)) return {};
  // An address that has not joined gets no answer at all.
  if (FindClient(sender) == nullptr) return {};

  uint32_t status = kRequestRefused;
  PlayerRecord* own = FindPlayerOfClient(sender);
  if (own != nullptr && own->id == named) {
    // The client entry stays, with its flags: the client may create again.
    DestroyPlayerRecord(*own);
    status = kRequestDone;
  }
  HandlerOutput out;
  out.answerLength = BuildDestroyPlayerReply(out.answer, sizeof out.answer, status);
  return out;
}

}  // namespace tarn
