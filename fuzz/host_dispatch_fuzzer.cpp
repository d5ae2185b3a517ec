// The host's dispatch path on arbitrary datagrams: each input is one
// received message with its sender, handled as the ServerThread handles it
// (host lock held) on a hosted session that keeps its clients and players
// from one input to the next. After every input the tables must still hold
// their invariants, and the input may have changed them only as its sender
// may: a stranger by a join (a new client entry without a player), a joined
// client only in its own entry and its own player, never the host
// application's players or another client's. Whatever the host answers goes
// to the sender alone, and whatever it hands its application is the
// sender's: its data byte for byte, notices of its own player.
//
// Input: byte 0 picks the sender 127.0.0.(1 + bits 0-2); bit 5 handles the
// message as a read on the application's thread does (a client's data there,
// anything else handed on to the ServerThread's dispatch), which must come
// to the same; bit 6 makes the host application send that sender's player a
// message, bit 7 runs an idle tick after the message. The other bytes are the
// message.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "fuzz_checks.h"
#include "host/host_send.h"
#include "host/host_tables.h"
#include "host/server_handlers.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "protocol/message_build.h"
#include "protocol/message_catalogue.h"
#include "protocol/player_id.h"
#include "state/library_state.h"
#include "tarn/tarn.h"

namespace {

using tarn::ClientRecord;
using tarn::PlayerRecord;
using tarn::State;
using tarn::fuzz::Check;
using tarn::fuzz::Loopback;

// Where the host's answers may go while an input is handled; 0 while the
// fuzzer itself sets the session up or ticks. The ServerThread sends the
// application's messages (MSG_DATA) whenever its pass comes, so only the
// answers are held to the sender.
std::atomic<uint32_t> gAnswerTo{0};

void Sink(const uint8_t* bytes, uint32_t length, uint32_t address) {
  if (length >= 2 && tarn::LoadU16(bytes) == tarn::MSG_DATA) return;
  const uint32_t to = gAnswerTo.load();
  Check(to == 0 || address == to);
}

// The tests' clock stands still: the ServerThread runs no idle tick of its
// own, so that only this fuzzer's inputs change the tables.
uint32_t StillClock() { return 1000; }

void Handle(const uint8_t* msg, uint32_t length, uint32_t sender) {
  tarn::HandleHostMessage(msg, length, sender);
}

// As the application's read: what it keeps must be data, or what the
// dispatch ignores; the rest is dispatched as the ServerThread would.
void HandleAsTheApplicationReads(const uint8_t* msg, uint32_t length, uint32_t sender) {
  bool kept = false;
  {
    std::lock_guard<std::mutex> hold(State().host.lock);
    kept = tarn::HandleHostData(msg, length, sender);
  }
  if (!kept) {
    tarn::HandleHostMessage(msg, length, sender);
    return;
  }
  tarn::TakenMessage taken{};
  Check(!tarn::TakeMessage(tarn::Receiver::ServerThread, msg, length, &taken) ||
        taken.header.type == tarn::MSG_DATA);
}

// Every in-use remote player's client is in use, at most one remote player
// per address, and currentPlayers counts the players.
void CheckInvariants() {
  std::lock_guard<std::mutex> hold(State().host.lock);
  tarn::HostBlock& host = State().host;
  const uint32_t length = tarn::HostTableLength();
  uint32_t inUse = 0;
  for (uint32_t i = 0; i < length; ++i) {
    const PlayerRecord& p = host.playerTable[i];
    if (p.inUse == 0) continue;
    ++inUse;
    Check(p.id == tarn::PlayerIdFromIndex(i));
    Check((p.desc.playerDataSize == 0) == (p.desc.playerData == nullptr));
    if (p.remote == 0) continue;
    Check(p.client != nullptr && p.client->inUse != 0 && p.client->hasPlayer != 0);
    for (uint32_t j = i + 1; j < length; ++j) {
      const PlayerRecord& q = host.playerTable[j];
      Check(!(q.inUse != 0 && q.remote != 0 && q.client == p.client));
    }
  }
  Check(State().session.hostedDesc.currentPlayers == inUse);
  Check(host.serverPlayer == nullptr || host.serverPlayer->inUse != 0);
}

// Both tables and what else a remote peer must not touch, copied under the
// host lock.
struct Tables {
  std::vector<ClientRecord> clients;
  std::vector<PlayerRecord> players;
  const PlayerRecord* serverPlayer = nullptr;
  SessionDesc desc{};
};

Tables Copy() {
  std::lock_guard<std::mutex> hold(State().host.lock);
  const tarn::HostBlock& host = State().host;
  const uint32_t length = tarn::HostTableLength();
  Tables t;
  t.clients.assign(host.clientTable, host.clientTable + length);
  t.players.assign(host.playerTable, host.playerTable + length);
  t.serverPlayer = host.serverPlayer;
  t.desc = State().session.hostedDesc;
  return t;
}

bool SameClient(const ClientRecord& a, const ClientRecord& b) {
  return a.inUse == b.inUse && a.address == b.address && a.idleTicks == b.idleTicks &&
         a.hasPlayer == b.hasPlayer && a.remotePlayer == b.remotePlayer;
}

bool FreeClient(const ClientRecord& c) { return SameClient(c, ClientRecord{}); }

bool SamePlayer(const PlayerRecord& a, const PlayerRecord& b) {
  return std::memcmp(a.desc.name, b.desc.name, sizeof a.desc.name) == 0 &&
         a.desc.playerData == b.desc.playerData && a.desc.playerDataSize == b.desc.playerDataSize &&
         a.remote == b.remote && a.inUse == b.inUse && a.id == b.id && a.client == b.client;
}

bool FreePlayer(const PlayerRecord& p) { return SamePlayer(p, PlayerRecord{}); }

// The address of a player's client as the table t shows it; 0 for the host
// application's players.
uint32_t OwnerAddress(const Tables& t, const PlayerRecord& p) {
  if (p.client == nullptr) return 0;
  const ClientRecord* base = State().host.clientTable;
  const size_t index = static_cast<size_t>(p.client - base);
  Check(index < t.clients.size());
  return t.clients[index].address;
}

bool IsClient(const Tables& t, uint32_t address) {
  for (const ClientRecord& c : t.clients) {
    if (c.inUse != 0 && c.address == address) return true;
  }
  return false;
}

// Whether the client at address has a player in t: any, or the one of id.
bool OwnsPlayer(const Tables& t, uint32_t address, std::optional<PlayerId> id = std::nullopt) {
  for (const PlayerRecord& p : t.players) {
    if (p.inUse != 0 && p.remote != 0 && (!id || p.id == *id) && OwnerAddress(t, p) == address) {
      return true;
    }
  }
  return false;
}

// What one message from sender may have changed between before and after.
void CheckChanges(const Tables& before, const Tables& after, uint32_t sender) {
  const bool joined = IsClient(before, sender);
  Check(after.clients.size() == before.clients.size());
  Check(after.serverPlayer == before.serverPlayer);
  SessionDesc desc = after.desc;
  desc.currentPlayers = before.desc.currentPlayers;
  Check(std::memcmp(&desc, &before.desc, sizeof desc) == 0);

  uint32_t newClients = 0;
  for (size_t i = 0; i < before.clients.size(); ++i) {
    const ClientRecord& was = before.clients[i];
    const ClientRecord& now = after.clients[i];
    if (SameClient(was, now)) continue;
    if (was.inUse != 0 && was.address == sender) {
      // Its own entry: counters reset, or freed when it left.
      Check(FreeClient(now) || (now.inUse != 0 && now.address == sender));
      continue;
    }
    // A join: the first entry of an address that had none, without a player.
    Check(FreeClient(was) && !joined && now.inUse != 0 && now.address == sender && now.hasPlayer == 0);
    ++newClients;
  }
  Check(newClients <= 1);

  uint32_t newPlayers = 0;
  for (size_t i = 0; i < before.players.size(); ++i) {
    const PlayerRecord& was = before.players[i];
    const PlayerRecord& now = after.players[i];
    if (SamePlayer(was, now)) continue;
    if (was.inUse != 0) {
      // Only the sender's own player may go, and only whole.
      Check(was.remote != 0 && OwnerAddress(before, was) == sender && FreePlayer(now));
      continue;
    }
    // A create: a joined client's first player, in the entry its id names.
    Check(joined && !OwnsPlayer(before, sender) && now.inUse != 0 && now.remote == 1 &&
          OwnerAddress(after, now) == sender && now.id == tarn::PlayerIdFromIndex(static_cast<uint32_t>(i)));
    ++newPlayers;
  }
  Check(newPlayers <= 1);
}

// What the host application receives for one message from sender: its data
// byte for byte, tagged with its player, and notices of its own players.
void CheckDelivered(const uint8_t* msg, uint32_t n, uint32_t sender, const Tables& before,
                    const Tables& after) {
  static std::vector<uint8_t> buffer(TARN_MAX_PAYLOAD);
  uint32_t size = 0;
  uint32_t tag = 0;
  while (tarn_GetMessage(buffer.data(), &size, &tag) == TARN_OK) {
    if (tag == 0) {
      const uint16_t type = tarn::LoadU16(buffer.data());
      Check(size == tarn::kPlayerNoticeLength &&
            (type == TARN_MSG_PLAYER_CREATED || type == TARN_MSG_PLAYER_DESTROYED));
      const PlayerId id = tarn::LoadU32(buffer.data() + 4);
      Check(OwnsPlayer(type == TARN_MSG_PLAYER_CREATED ? after : before, sender, id));
      continue;
    }
    Check(OwnsPlayer(after, sender, tag));
    const uint32_t length = tarn::LoadU16(msg + 2);
    Check(n >= length && tarn::LoadU16(msg) == tarn::MSG_DATA && length == size + tarn::kDataOverhead &&
          std::memcmp(buffer.data(), msg + tarn::kDataPayloadOffset, size) == 0);
  }
}

void DrainIncoming() {
  static std::vector<uint8_t> buffer(TARN_MAX_PAYLOAD);
  uint32_t size = 0;
  uint32_t tag = 0;
  while (tarn_GetMessage(buffer.data(), &size, &tag) == TARN_OK) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tarn::SetHostFrameSinkForTesting(&Sink);
  tarn::SetClockForTesting(StillClock);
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
  const uint8_t* msg = data + 1;
  const uint32_t n = static_cast<uint32_t>(size - 1);

  const Tables before = Copy();
  gAnswerTo.store(sender);
  if ((control & 0x20) != 0) {
    HandleAsTheApplicationReads(msg, n, sender);
  } else {
    Handle(msg, n, sender);
  }
  const Tables after = Copy();
  CheckChanges(before, after, sender);
  CheckDelivered(msg, n, sender, before, after);
  if ((control & 0x40) != 0) {
    PlayerId to = TARN_NO_PLAYER;
    {
      std::lock_guard<std::mutex> hold(State().host.lock);
      if (const PlayerRecord* p = tarn::FindPlayerOfClient(sender)) to = p->id;
    }
    const uint8_t payload[3] = {1, 2, 3};
    if (to != TARN_NO_PLAYER) tarn_SendToClient(payload, sizeof payload, to);
  }
  if ((control & 0x80) != 0) {
    gAnswerTo.store(0);
    std::lock_guard<std::mutex> hold(State().host.lock);
    tarn::ServerIdleTick();
  }
  CheckInvariants();
  DrainIncoming();
  return 0;
}
