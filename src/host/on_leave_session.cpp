// MSG_LEAVE_SESSION: a client leaves, and its players go with it.
#include "host/host_tables.h"
#include "host/server_handlers.h"
#include "protocol/message_build.h"

namespace tarn {

HandlerOutput OnLeaveSession(const TakenMessage& /*m*/, uint32_t sender) {
  uint32_t status = kRequestRefused;
  if (ClientRecord* client = FindClient(sender)) {
    // A proven client takes its reply only under its key.
    DropClient(*client, false);
    status = kRequestDone;
  }
  HandlerOutput out;
  out.forgetKeyAfterAnswer = status == kRequestDone;
  out.answerLength = BuildLeaveSessionReply(out.answer, sizeof out.answer, status);
  return out;
}

}  // namespace tarn
