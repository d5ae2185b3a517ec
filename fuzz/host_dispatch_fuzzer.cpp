// The host's dispatch path on arbitrary datagrams: each input is one
// received message with its sender, handled as the ServerThread handles it
// (host lock held) on a hosted session that keeps its clients and players
// from one input to the next. After every input the tables must still hold
// their invariants. Answers go to a sink instead of the network.
//
// Input: byte 0 picks the sender 127.0.0.(1 + bits 0-2); bit 6 makes the
// host application send that sender's player a message, bit 7 runs an idle
// tick after the message. The other bytes are the message.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/host_send.h"
#include "host/host_tables.h"
#include "host/server_handlers.h"
#include "protocol/message_build.h"
#include "protocol/player_id.h"
#include "state/library_state.h"
#include "tarn/tarn.h"

namespace {

using tarn::State;

uint32_t Loopback(uint32_t x) { return 127u | (x << 24); }  // network byte order

void Discard(const uint8_t*, uint32_t, uint32_t) {}

void Handle(const uint8_t* msg, uint32_t length, uint32_t sender) {
  std::lock_guard<std::mutex> hold(State().host.lock);
  tarn::HandleHostMessage(msg, length, sender);
}

void Check(bool ok) {
  if (!ok) std::abort();
}

// Every in-use remote player's client is in use, at most one remote player
// per address, and currentPlayers counts the players.
void CheckInvariants() {
  std::lock_guard<std::mutex> hold(State().host.lock);
  tarn::HostBlock& host = State().host;
  const uint32_t length = tarn::HostTableLength();
  uint32_t inUse = 0;
  for (uint32_t i = 0; i < length; ++i) {
    const tarn::PlayerRecord& p = host.playerTable[i];
    if (p.inUse == 0) continue;
    ++inUse;
    Check(p.id == tarn::PlayerIdFromIndex(i));
    Check((p.desc.playerDataSize == 0) == (p.desc.playerData == nullptr));
    if (p.remote == 0) continue;
    Check(p.client != nullptr && p.client->inUse != 0 && p.client->hasPlayer != 0);
    for (uint32_t j = i + 1; j < length; ++j) {
      const tarn::PlayerRecord& q = host.playerTable[j];
      Check(!(q.inUse != 0 && q.remote != 0 && q.client == p.client));
    }
  }
  Check(State().session.hostedDesc.currentPlayers == inUse);
  Check(host.serverPlayer == nullptr || host.serverPlayer->inUse != 0);
}

void DrainIncoming() {
  static uint8_t buffer[TARN_MAX_PAYLOAD];
  uint32_t size = 0;
  uint32_t tag = 0;
  while (tarn_GetMessage(buffer, &size, &tag) == TARN_OK) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tarn::SetHostFrameSinkForTesting(&Discard);
  if (tarn_Init() != TARN_OK || tarn_SetPorts(0, 9) != TARN_OK ||
      tarn_InitTCPIP(nullptr) != TARN_OK) {
    std::abort();
  }
  SessionDesc desc{};
  desc.size = TARN_SESSION_DESC_SIZE;
  desc.maxPlayers = 8;
  std::memcpy(desc.password, "pw", 3);
  for (int i = 0; i < 16; ++i) desc.applicationGuid[i] = static_cast<uint8_t>(i + 1);
  if (tarn_HostSession(&desc) != TARN_OK) std::abort();

  PlayerDesc own{};
  std::memcpy(own.name, "host", 5);
  PlayerId id = 0;
  tarn_CreatePlayer(&id, &own, TARN_PLAYER_SERVER);

  // Two clients with players and one without, so that inputs meet every
  // kind of sender from the start.
  uint8_t password[64] = {'p', 'w'};
  uint8_t msg[256];
  for (uint32_t x = 1; x <= 3; ++x) {
    Handle(msg, tarn::BuildJoinRequest(msg, sizeof msg, desc.applicationGuid, password),
           Loopback(x));
    if (x == 3) continue;
    PlayerDesc player{};
    std::memcpy(player.name, "seed", 5);
    Handle(msg, tarn::BuildCreatePlayer(msg, sizeof msg, 1, player), Loopback(x));
  }
  DrainIncoming();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536 + 1) return 0;
  const uint8_t control = data[0];
  const uint32_t sender = Loopback(1u + (control & 0x7u));
  Handle(data + 1, static_cast<uint32_t>(size - 1), sender);
  if ((control & 0x40) != 0) {
    PlayerId to = TARN_NO_PLAYER;
    {
      std::lock_guard<std::mutex> hold(State().host.lock);
      if (const tarn::PlayerRecord* p = tarn::FindPlayerOfClient(sender)) to = p->id;
    }
    const uint8_t payload[3] = {1, 2, 3};
    if (to != TARN_NO_PLAYER) tarn_SendToClient(payload, sizeof payload, to);
  }
  if ((control & 0x80) != 0) {
    std::lock_guard<std::mutex> hold(State().host.lock);
    tarn::ServerIdleTick();
  }
  CheckInvariants();
  DrainIncoming();
  return 0;
}
