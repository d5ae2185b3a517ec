// The ServerThread's dispatch table: the types it takes and their handlers.
#include "host/server_handlers.h"

#include "host/host_tables.h"
#include "host/stranger_answers.h"
#include "platform/clock.h"

namespace tarn {

namespace {

using Handler = void (*)(const TakenMessage&, uint32_t);

struct Route {
  uint16_t type;
  Handler handler;
  // Whether an address that has not joined gets an answer: such requests
  // are limited per address (see stranger_answers.h).
  bool answersStrangers;
};

constexpr Route kRoutes[] = {
    {MSG_ENUM_SESSIONS, OnEnumSessions, true},    {MSG_JOIN_REQUEST, OnJoinRequest, true},
    {MSG_CREATE_PLAYER, OnCreatePlayer, true},    {MSG_DESTROY_PLAYER, OnDestroyPlayer, false},
    {MSG_LEAVE_SESSION, OnLeaveSession, true},    {MSG_DATA, OnData, false},
};

}  // namespace

void HandleHostMessage(const uint8_t* msg, uint32_t received, uint32_t sender) {
  // The catalogue's tests make sure that every field a handler reads lies
  // inside the received bytes.
  TakenMessage taken{};
  if (!TakeMessage(Receiver::ServerThread, msg, received, &taken)) return;
  for (const Route& route : kRoutes) {
    if (route.type == taken.header.type) {
      // A stranger over its limit is not heard at all, so that its request
      // neither changes the tables nor sends anything.
      if (route.answersStrangers && FindClient(sender) == nullptr &&
          !TakeStrangerAnswer(HostStrangers(), sender, NowMs())) {
        return;
      }
      route.handler(taken, sender);
      return;
    }
  }
}

}  // namespace tarn
