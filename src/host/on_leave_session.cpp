// MSG_LEAVE_SESSION: a client leaves, and its players go with it.
#include "host/host_tables.h"
#include "host/server_handlers.h"
#include "protocol/message_build.h"

namespace tarn {

HandlerOutput OnLeaveSession(const TakenMessage& /*m*/, uint32_t sender) {
  uint32_t status = kRequestRefused;
  if (ClientRecord* client = FindClient(sender)) {
    DropClient(*client);
    status = kRequestDone;
  }
  HandlerOutput out;
  out.answerLength = BuildLeaveSessionReply(out.answer, sizeof out.answer, status);
  return out;
}

}  // namespace tarn
