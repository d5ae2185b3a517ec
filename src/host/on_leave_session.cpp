// MSG_LEAVE_SESSION: a client leaves, and its players go with it.
#include "host/host_send.h"
#include "host/host_tables.h"
#include "host/server_handlers.h"
#include "protocol/message_build.h"

namespace tarn {

void OnLeaveSession(const TakenMessage& /*m*/, uint32_t sender) {
  uint32_t status = kRequestRefused;
  if (ClientRecord* client = FindClient(sender)) {
    DropClient(*client);
    status = kRequestDone;
  }
  uint8_t answer[kLeaveSessionReplyLength];
  const uint32_t length = BuildLeaveSessionReply(answer, sizeof answer, status);
  SendHostFrame(answer, length, sender);
}

}  // namespace tarn
