// The ServerThread's dispatch table: the types it takes and their handlers.
#include "host/server_handlers.h"

namespace tarn {

namespace {

using Handler = void (*)(const TakenMessage&, uint32_t);

struct Route {
  uint16_t type;
  Handler handler;
};

constexpr Route kRoutes[] = {
    {MSG_ENUM_SESSIONS, OnEnumSessions}, {MSG_JOIN_REQUEST, OnJoinRequest},
    {MSG_CREATE_PLAYER, OnCreatePlayer}, {MSG_DESTROY_PLAYER, OnDestroyPlayer},
    {MSG_LEAVE_SESSION, OnLeaveSession}, {MSG_DATA, OnData},
};

}  // namespace

void HandleHostMessage(const uint8_t* msg, uint32_t received, uint32_t sender) {
  // The catalogue's tests make sure that every field a handler reads lies
  // inside the received bytes.
  TakenMessage taken{};
  if (!TakeMessage(Receiver::ServerThread, msg, received, &taken)) return;
  for (const Route& route : kRoutes) {
    if (route.type == taken.header.type) {
      route.handler(taken, sender);
      return;
    }
  }
}

}  // namespace tarn
