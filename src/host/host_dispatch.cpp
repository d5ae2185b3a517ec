// The ServerThread's dispatch table: the types it takes and their handlers.
#include "host/server_handlers.h"

#include <mutex>

#include "host/host_send.h"
#include "host/host_tables.h"
#include "host/stranger_answers.h"
#include "platform/clock.h"
#include "state/library_state.h"
#include "transport/peer_keys.h"

namespace tarn {

namespace {

using Handler = HandlerOutput (*)(const TakenMessage&, uint32_t);

// Which senders' requests take a token before they are heard (see
// stranger_answers.h).
enum class Limit {
  // Every sender's: a forged request in a joined client's name is answered
  // as often as anyone's, and a client asks about once a second.
  kEveryone,
  // Every sender's as well, from the joins' own budgets, which the handler
  // takes: a join reply is smaller than its request, and an address over
  // its own limit is challenged rather than ignored (TakeJoinAnswer).
  kJoins,
  // Those of addresses that have not joined, which are only ever refused.
  kStrangers,
  // Nobody's: these are never answered to strangers, and a joined client's
  // data are never limited; or their answer is never longer than what asked
  // for it and derived from nothing kept, or it is bounded by its handler
  // once the sender has shown it receives what is sent to it.
  kNobody,
};

struct Route {
  uint16_t type;
  Handler handler;
  Limit limit;
};

constexpr Route kRoutes[] = {
    {MSG_ENUM_SESSIONS, OnEnumSessions, Limit::kEveryone},
    {MSG_JOIN_REQUEST, OnJoinRequest, Limit::kJoins},
    {MSG_CREATE_PLAYER, OnCreatePlayer, Limit::kStrangers},
    {MSG_DESTROY_PLAYER, OnDestroyPlayer, Limit::kNobody},
    {MSG_LEAVE_SESSION, OnLeaveSession, Limit::kStrangers},
    {MSG_DATA, OnData, Limit::kNobody},
    // A stranger's hello is dropped unanswered, so it spends no answer.
    {MSG_HELLO, OnHello, Limit::kNobody},
    // An echo is never answered.
    {MSG_CHALLENGE_REPLY, OnChallengeReply, Limit::kNobody},
    {MSG_FIND_REQUEST, OnFindRequest, Limit::kNobody},
    {MSG_FIND_ECHO, OnFindEcho, Limit::kNobody},
};

// Whether the sender may be heard now, taking its answer's tokens if so.
bool Heard(Limit limit, uint32_t sender) {
  switch (limit) {
    case Limit::kEveryone:
      return TakeStrangerAnswer(HostStrangers(), sender, NowMs());
    case Limit::kJoins:
      return true;
    case Limit::kStrangers:
      return FindClient(sender) != nullptr || TakeStrangerAnswer(HostStrangers(), sender, NowMs());
    case Limit::kNobody:
      break;
  }
  return true;
}

HandlerOutput HandleTaken(const TakenMessage& taken, uint32_t sender) {
  for (const Route& route : kRoutes) {
    if (route.type == taken.header.type) {
      // A sender over its limit is not heard at all, so that its request
      // neither changes the tables nor sends anything.
      if (!Heard(route.limit, sender)) return {};
      return route.handler(taken, sender);
    }
  }
  return {};
}

}  // namespace

void HandleHostMessage(const uint8_t* msg, uint32_t received, uint32_t sender) {
  // The catalogue's tests make sure that every field a handler reads lies
  // inside the received bytes.
  TakenMessage taken{};
  if (!TakeMessage(Receiver::ServerThread, msg, received, &taken)) return;
  HandlerOutput out;
  {
    std::lock_guard<std::mutex> hold(State().host.lock);
    out = HandleTaken(taken, sender);
  }
  // In the order the handler made them, the answer before the log line.
  if (out.answerLength != 0) SendHostFrame(out.answer, out.answerLength, sender);
  if (out.forgetKeyAfterAnswer) ForgetPeerKey(sender);
  if (out.logEntry) WriteJoinLog(out.logName, sender);
}

bool HandleHostData(const uint8_t* msg, uint32_t received, uint32_t sender) {
  TakenMessage taken{};
  // What the ServerThread would ignore is as well ignored here.
  if (!TakeMessage(Receiver::ServerThread, msg, received, &taken)) return true;
  if (taken.header.type != MSG_DATA) return false;
  HandleTaken(taken, sender);
  return true;
}

}  // namespace tarn
