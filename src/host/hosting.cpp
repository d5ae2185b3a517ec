// Hosting and closing a session, and the host application's own players.
#include "host/hosting.h"

#include <cstdlib>

#include "diagnostics/trace.h"
#include "host/address_index.h"
#include "host/host_send.h"
#include "host/challenge.h"
#include "host/find_challenge.h"
#include "host/host_secret.h"
#include "host/host_tables.h"
#include "host/join_proof.h"
#include "host/server_handlers.h"
#include "host/server_thread.h"
#include "host/stranger_answers.h"
#include "platform/clock.h"
#include "protocol/message_build.h"
#include "protocol/message_catalogue.h"
#include "protocol/player_id.h"
#include "protocol/records.h"
#include "state/library_state.h"
#include "transport/peer_keys.h"
#include "transport/room_wait_limit.h"

namespace tarn {

namespace {

// How long the closing notices may wait for room on a full socket, all
// together: a close keeps about the bound of a client's leave.
constexpr uint32_t kClosingNoticesWaitMs = 750;

void FreeTables(HostBlock& host) {
  std::free(host.playerTable);
  std::free(host.clientTable);
  host.playerTable = nullptr;
  host.clientTable = nullptr;
  host.serverPlayer = nullptr;
  DestroyAddressIndex(host.clientIndex);
  DestroyAddressIndex(host.playerIndex);
  // The clients' keys go with their entries, and nobody is challenged.
  SetPlainFromProvenHandler(nullptr);
  SetHelloHandlers(nullptr);
  ForgetPeerKeys();
  ForgetHostSecret();
}

}  // namespace

uint32_t StartHosting(const SessionDesc& desc, StopOtherThreads stopOthers) {
  LibraryState& s = State();
  HostBlock& host = s.host;
  SessionDesc hosted = desc;
  hosted.currentPlayers = 0;
  if (hosted.password[0] != 0) hosted.flags |= kSessionPasswordRequired;

  // calloc tests the product of count and size itself. Entries beyond the
  // last possible PlayerId could never be named, so such a table counts as
  // one that cannot be allocated.
  const uint32_t count = hosted.maxPlayers;
  if (count > kMaxPlayerIndexCount) return TARN_ERR_OUT_OF_MEMORY;
  auto* players = static_cast<PlayerRecord*>(std::calloc(count, sizeof(PlayerRecord)));
  auto* clients = static_cast<ClientRecord*>(std::calloc(count, sizeof(ClientRecord)));
  if (count != 0 && (players == nullptr || clients == nullptr)) {
    std::free(players);
    std::free(clients);
    return TARN_ERR_OUT_OF_MEMORY;
  }
  // Only a hosting that can go ahead ends an enumeration or a pending join,
  // so that a failed one leaves them running.
  if (const uint32_t stopped = stopOthers()) {
    std::free(players);
    std::free(clients);
    return stopped;
  }

  ClearSessionBlock(s.session);
  s.session.hostedDesc = hosted;
  host.playerTable = players;
  host.clientTable = clients;
  host.serverPlayer = nullptr;
  // Without them (no memory) the tables are scanned: slower, not different.
  CreateAddressIndex(host.clientIndex, count);
  CreateAddressIndex(host.playerIndex, count);
  // Remote machines get one entry fewer than there are players: the host
  // application's players share the player table with theirs.
  AllocateClient(kReservedClientAddress);
  ClearStrangerTable(HostStrangers());
  ClearFindAnswerTable(HostFindAnswers());
  ClearJoinLogBudgets();
  ForgetPeerKeys();
  // Without a secret the host answers no hello: its clients stay unproven,
  // as with a host of the original wire.
  if (!DrawHostSecret() && Observing()) TraceState("no random value for the session's secret");
  SetPlainFromProvenHandler(ChallengePlainFromProven);
  ClearJoinProofs();
  host.requireProof = ProofRequiredByEnvironment();
  SetHelloHandlers(HostHelloHandlers());

  if (const uint32_t started = StartServerThread()) {
    FreeTables(host);
    ClearSessionBlock(s.session);
    return started;
  }
  s.session.role = kRoleHost;
  s.session.inSession = 1;
  if (Observing()) TraceState("session hosted for %u players%s", hosted.maxPlayers,
                                  host.requireProof ? ", proof required" : "");
  return TARN_OK;
}

uint32_t HostCloseSession() {
  LibraryState& s = State();
  HostBlock& host = s.host;
  // Nothing of the host state is touched while the thread can still reach
  // it, and from here on this thread is the only sender of frames.
  StopServerThread();

  // The notices, with the tables this thread's alone now, and never under
  // the host lock: together they wait for room at most kClosingNoticesWaitMs.
  uint8_t closed[kSessionClosedLength];
  const uint32_t closedLength = BuildSessionClosed(closed, sizeof closed);
  const uint32_t length = HostTableLength();
  LimitRoomWaits(RealClockMs() + kClosingNoticesWaitMs);
  for (uint32_t i = 0; i < length; ++i) {
    const PlayerRecord& record = host.playerTable[i];
    if (record.inUse != 0 && record.remote != 0 && record.client != nullptr) {
      SendHostFrame(closed, closedLength, record.client->address);
    }
  }
  EndRoomWaitLimit();
  std::lock_guard<std::mutex> hold(host.lock);
  // hostIncoming is gone with the thread, so the players go without notices.
  for (uint32_t i = 0; i < length; ++i) {
    if (host.playerTable[i].inUse != 0) ReleasePlayerRecord(host.playerTable[i]);
  }
  FreeTables(host);
  s.session.inSession = 0;
  // The client entries go with their table, without DropClient.
  if (Observing()) SetGauge(counters.clients, 0);
  if (Observing()) TraceState("session closed by the host");
  return TARN_OK;
}

uint32_t HostCreatePlayer(PlayerId* outId, const PlayerDesc& desc, uint32_t flags) {
  std::lock_guard<std::mutex> hold(State().host.lock);
  return CreatePlayerRecord(desc, flags, 0, nullptr, outId);
}

uint32_t HostDestroyPlayer(PlayerId id) {
  std::lock_guard<std::mutex> hold(State().host.lock);
  PlayerRecord* record = FindPlayer(id);
  if (record == nullptr) return TARN_ERR_NO_SUCH_PLAYER;
  DestroyPlayerRecord(*record);
  return TARN_OK;
}

uint32_t HostGetPlayerName(PlayerId id, PlayerDesc* out) {
  std::lock_guard<std::mutex> hold(State().host.lock);
  const PlayerRecord* record = FindPlayer(id);
  if (record == nullptr) return TARN_ERR_NO_SUCH_PLAYER;
  *out = record->desc;
  return TARN_OK;
}

uint32_t HostGetServerId(PlayerId* out) {
  std::lock_guard<std::mutex> hold(State().host.lock);
  const PlayerRecord* server = State().host.serverPlayer;
  *out = server != nullptr ? server->id : kNoPlayer;
  return TARN_OK;
}

}  // namespace tarn
