// The client's create-player, destroy-player and leave handshakes.
#include "client/client_requests.h"

#include <algorithm>
#include <cstring>

#include "client/client_thread.h"
#include "diagnostics/trace.h"
#include "platform/clock.h"
#include "protocol/message_catalogue.h"
#include "state/library_state.h"
#include "transport/frames.h"
#include "transport/transport_state.h"

namespace tarn {

namespace {

// The most bytes that one IPv4 datagram carries: 65535 less the IPv4 and UDP
// headers.
constexpr uint32_t kMaxDatagramPayload = 65507;

void WaitFor(const std::atomic<uint32_t>& flag) {
  while (flag.load(std::memory_order_acquire) == 0) SleepMs(kWaitStepMs);
}

}  // namespace

uint32_t MaxCreatePlayerDataSize() {
  uint32_t frameRoom = kMaxDatagramPayload;
  if (transportState.packetBufferSize > kPlainHeaderLength) {
    frameRoom = std::min(frameRoom, transportState.packetBufferSize);
  }
  const uint32_t messageRoom = std::min(kMaxMessageLength, frameRoom - kPlainHeaderLength);
  return messageRoom - kCreatePlayerFixedLength;
}

uint32_t ClientCreatePlayer(PlayerId* outId, const PlayerDesc* desc) {
  ClientBlock& c = State().client;
  // A request that cannot be built would be repeated for ever without
  // reaching the host.
  if (desc->playerDataSize > MaxCreatePlayerDataSize()) return TARN_ERR_INVALID_PARAM;
  if (desc->playerDataSize != 0 && desc->playerData == nullptr) return TARN_ERR_INVALID_PARAM;

  c.createSeq += 1;
  c.createDone.store(0, std::memory_order_relaxed);
  c.createDesc = *desc;
  c.createPending.store(1, std::memory_order_release);
  WakeForQueuedWork(c.clientThread);
  WaitFor(c.createDone);

  *outId = c.createdId;
  // Only status 0 created a player; any other value a host sends refuses,
  // rather than handing out an id the reply never carried.
  if (c.createStatus != kRequestDone) return TARN_ERR_PLAYER_NOT_CREATED;
  c.hasOwnPlayer = 1;
  c.ownPlayerId = c.createdId;
  std::memcpy(c.ownPlayerName, desc->name, sizeof c.ownPlayerName);
  return TARN_OK;
}

uint32_t ClientDestroyPlayer(PlayerId id) {
  ClientBlock& c = State().client;
  c.destroyId = id;
  c.destroyResend = kResendAtOnce;
  c.destroyAttempts = 0;
  c.destroyDone.store(0, std::memory_order_relaxed);
  c.destroyPending.store(1, std::memory_order_release);
  WakeForQueuedWork(c.clientThread);
  WaitFor(c.destroyDone);
  if (c.hasOwnPlayer != 0 && c.ownPlayerId == id) c.hasOwnPlayer = 0;
  return TARN_OK;
}

uint32_t ClientCloseSession() {
  LibraryState& s = State();
  ClientBlock& c = s.client;
  c.leaveResend = kResendAtOnce;
  c.leaveAttempts = 0;
  c.leaveDone.store(0, std::memory_order_relaxed);
  c.leavePending.store(1, std::memory_order_release);
  WakeForQueuedWork(c.clientThread);
  WaitFor(c.leaveDone);
  StopClientThread();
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
