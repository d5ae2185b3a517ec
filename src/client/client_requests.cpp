// The client's create-player, destroy-player and leave handshakes.
#include "client/client_requests.h"

#include <algorithm>
#include <cstring>

#include "client/client_thread.h"
#include "client/request_kinds.h"
#include "diagnostics/trace.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "protocol/message_catalogue.h"
#include "state/library_state.h"
#include "transport/frames.h"
#include "transport/room_wait_limit.h"
#include "transport/transport_state.h"

namespace tarn {

uint32_t MaxCreatePlayerDataSize() {
  return std::min(kMaxMessageLength, LongestPlainBody()) - kCreatePlayerFixedLength;
}

uint32_t ClientCreatePlayer(PlayerId* outId, const PlayerDesc* desc) {
  ClientBlock& c = State().client;
  // A request that cannot be built would be repeated for ever without
  // reaching the host.
  if (desc->playerDataSize > MaxCreatePlayerDataSize()) return TARN_ERR_INVALID_PARAM;
  if (desc->playerDataSize != 0 && desc->playerData == nullptr) return TARN_ERR_INVALID_PARAM;

  c.createSeq += 1;
  c.createDesc = *desc;
  const uint32_t status = RunRequest(RequestKind::Create);

  *outId = c.createdId;
  // Only status 0 created a player; any other value a host sends refuses,
  // rather than handing out an id the reply never carried.
  if (status != kRequestDone) return TARN_ERR_PLAYER_NOT_CREATED;
  c.hasOwnPlayer = 1;
  c.ownPlayerId = c.createdId;
  std::memcpy(c.ownPlayerName, desc->name, sizeof c.ownPlayerName);
  return TARN_OK;
}

uint32_t LeaveBoundMs() {
  return (RuleOf(RequestKind::Leave).giveUpPasses + kLeaveBoundSlackPasses) * kClientPassMs;
}

uint32_t ClientDestroyPlayer(PlayerId id) {
  ClientBlock& c = State().client;
  c.destroyId = id;
  RunRequest(RequestKind::Destroy);
  if (c.hasOwnPlayer != 0 && c.ownPlayerId == id) c.hasOwnPlayer = 0;
  return TARN_OK;
}

uint32_t ClientCloseSession() {
  LibraryState& s = State();
  // The leave's own bound, on the real clock: its passes may take longer
  // than their interval when the socket has no room, and whatever is queued
  // the call keeps it. The thread's sends wait for room no longer than that,
  // and queued data not at all.
  const uint32_t deadline = RealClockMs() + LeaveBoundMs();
  LimitRoomWaits(deadline);
  PostRequest(RequestKind::Leave);
  const PendingRequest& leave = RequestOf(s.client, RequestKind::Leave);
  while (leave.done.load(std::memory_order_acquire) == 0 &&
         static_cast<int32_t>(RealClockMs() - deadline) < 0) {
    SleepMs(kWaitStepMs);
  }
  StopClientThread();
  EndRoomWaitLimit();
  s.session.inSession.store(0, std::memory_order_release);
  if (Observing()) TraceState("session left");
  return TARN_OK;
}

uint32_t ClientGetPlayerName(PlayerId id, PlayerDesc* out) {
  const ClientBlock& c = State().client;
  if (c.hasOwnPlayer == 0 || c.ownPlayerId != id) return TARN_ERR_NO_SUCH_PLAYER;
  PlayerDesc desc{};
  std::memcpy(desc.name, c.ownPlayerName, sizeof desc.name);
  desc.playerData = nullptr;
  desc.playerDataSize = 0;
  *out = desc;
  return TARN_OK;
}

}  // namespace tarn
