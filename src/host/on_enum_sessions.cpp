// MSG_ENUM_SESSIONS: a client asks for the hosted session.
#include "host/host_tables.h"
#include "host/server_handlers.h"
#include "protocol/guid.h"
#include "protocol/message_build.h"
#include "protocol/message_read.h"
#include "state/library_state.h"

namespace tarn {

HandlerOutput OnEnumSessions(const TakenMessage& m, uint32_t sender) {
  EnumSessionsView request{};
  if (!ReadEnumSessions(m, &request)) return {};
  return AnswerEnumeration(request.applicationGuid, sender);
}

HandlerOutput AnswerEnumeration(const uint8_t* applicationGuid, uint32_t sender) {
  const SessionDesc& hosted = State().session.hostedDesc;
  if (!GuidsEqual(applicationGuid, hosted.applicationGuid)) return {};

  // A machine that had a player and enumerates again has started over: what
  // it owned here is gone. One that only joined keeps its entry.
  ClientRecord* client = FindClient(sender);
  if (client != nullptr && client->hasPlayer != 0) DropClient(*client);

  HandlerOutput out;
  out.answerLength = BuildSessionInfo(out.answer, sizeof out.answer, hosted);
  return out;
}

}  // namespace tarn
