// The host's player and client tables and the operations on them.
#include "host/host_tables.h"

#include <cstring>
#include <new>

#include "diagnostics/trace.h"
#include "host/address_index.h"
#include "messaging/link.h"
#include "protocol/message_build.h"
#include "protocol/message_catalogue.h"
#include "protocol/player_id.h"
#include "protocol/records.h"
#include "state/library_state.h"
#include "transport/peer_keys.h"

namespace tarn {

namespace {

// Keeps players and clients in two fixed-length tables whose entries are reused, so a record's
// position is its identity and pointers stay valid while the tables stand. Creating, allocating,
// releasing and dropping also update the address indexes and the player count, so that lookups by
// address agree with a scan. A player points at its client's entry, and dropping a client destroys
// the players that point there. Nothing here takes the host lock; the callers hold it.
HostBlock& Host() { return State().host; }

// The record owns its playerData as a byte array, so the void pointer is cast back before
// delete[]. Null is harmless.
void FreePlayerData(PlayerRecord& record) {
  delete[] static_cast<const uint8_t*>(record.desc.playerData);
  record.desc.playerData = nullptr;
}

}  // namespace

uint32_t HostTableLength() { return State().session.hostedDesc.maxPlayers; }

// An id that yields no index below the table length, or whose entry is free, gives nullptr.
PlayerRecord* FindPlayer(PlayerId id) {
  HostBlock& host = Host();
  uint32_t index = 0;
  if (host.playerTable == nullptr || !IndexFromPlayerId(id, HostTableLength(), &index)) {
    return nullptr;
  }
  PlayerRecord& record = host.playerTable[index];
  return record.inUse != 0 ? &record : nullptr;
}

// Takes the lowest free entry. On failure outId is not written and neither the table nor the count
// changes.
uint32_t CreatePlayerRecord(const PlayerDesc& desc, uint32_t flags, uint32_t remote,
                            ClientRecord* client, PlayerId* outId) {
  HostBlock& host = Host();
  const uint32_t length = HostTableLength();
  PlayerRecord* record = nullptr;
  uint32_t index = 0;
  for (; host.playerTable != nullptr && index < length; ++index) {
    if (host.playerTable[index].inUse == 0) {
      record = &host.playerTable[index];
      break;
    }
  }
  if (record == nullptr) return TARN_ERR_PLAYER_NOT_CREATED;

  // The copy is made before the entry changes, so that a failed allocation
  // leaves the table as it was.
  uint8_t* data = nullptr;
  // Without data the pointer stays null, whatever desc.playerData held.
  if (desc.playerDataSize != 0) {
    data = new (std::nothrow) uint8_t[desc.playerDataSize];
    if (data == nullptr) return TARN_ERR_PLAYER_NOT_CREATED;
    std::memcpy(data, desc.playerData, desc.playerDataSize);
  }

  *record = PlayerRecord{};
  record->desc = desc;
  // The struct copy above brought the caller's pointer; the record must own its copy, since
  // release deletes it.
  record->desc.playerData = data;
  record->inUse = 1;
  record->remote = remote;
  record->id = PlayerIdFromIndex(index);
  record->client = client;
  if (client != nullptr) {
    client->hasPlayer = 1;
    client->remotePlayer = remote;
    // Only remote players are indexed, matching the remote test in FindPlayerOfClient's scan.
    if (remote != 0) IndexAdd(host.playerIndex, client->address, index);
  }
  if ((flags & kPlayerServerFlag) != 0) host.serverPlayer = record;
  State().session.hostedDesc.currentPlayers += 1;
  if (Observing()) SetGauge(counters.players, State().session.hostedDesc.currentPlayers);
  *outId = record->id;
  return TARN_OK;
}

// The record must be an element of playerTable, as its index comes from pointer subtraction. The
// data is freed before the entry is cleared, or its pointer would be lost.
void ReleasePlayerRecord(PlayerRecord& record) {
  HostBlock& host = Host();
  IndexRemove(host.playerIndex, static_cast<uint32_t>(&record - host.playerTable));
  FreePlayerData(record);
  if (host.serverPlayer == &record) host.serverPlayer = nullptr;
  record = PlayerRecord{};
  State().session.hostedDesc.currentPlayers -= 1;
  if (Observing()) SetGauge(counters.players, State().session.hostedDesc.currentPlayers);
}

void DestroyPlayerRecord(PlayerRecord& record) {
  uint8_t notice[kPlayerNoticeLength];
  const uint32_t length = BuildPlayerDestroyed(notice, sizeof notice, record.id);
  Deliver(State().host.link, notice, length, 0);
  ReleasePlayerRecord(record);
}

// Without index slots it scans; both ways give the lowest matching entry.
ClientRecord* FindClient(uint32_t address) {
  HostBlock& host = Host();
  if (IndexReady(host.clientIndex)) {
    const uint32_t entry = IndexFirst(host.clientIndex, address);
    return entry == kNoEntry ? nullptr : &host.clientTable[entry];
  }
  const uint32_t length = HostTableLength();
  for (uint32_t i = 0; host.clientTable != nullptr && i < length; ++i) {
    ClientRecord& client = host.clientTable[i];
    if (client.inUse != 0 && client.address == address) return &client;
  }
  return nullptr;
}

ClientRecord* AllocateClient(uint32_t address) {
  HostBlock& host = Host();
  const uint32_t length = HostTableLength();
  for (uint32_t i = 0; host.clientTable != nullptr && i < length; ++i) {
    ClientRecord& client = host.clientTable[i];
    if (client.inUse == 0) {
      client.inUse = 1;
      client.address = address;
      client.idleTicks = 0;
      client.hasPlayer = 0;
      client.join = ++host.joins;
      IndexAdd(host.clientIndex, address, i);
      if (Observing() && address != kReservedClientAddress) Count(counters.clients);
      return &client;
    }
  }
  return nullptr;
}

ClientRecord* FindOrAllocateClient(uint32_t address) {
  ClientRecord* client = FindClient(address);
  return client != nullptr ? client : AllocateClient(address);
}

// If remote players of one client hold entries 3 and 5, both ways return entry 3.
PlayerRecord* FindPlayerOfClient(uint32_t address) {
  HostBlock& host = Host();
  if (IndexReady(host.playerIndex)) {
    const uint32_t entry = IndexFirst(host.playerIndex, address);
    return entry == kNoEntry ? nullptr : &host.playerTable[entry];
  }
  const uint32_t length = HostTableLength();
  for (uint32_t i = 0; host.playerTable != nullptr && i < length; ++i) {
    PlayerRecord& record = host.playerTable[i];
    if (record.inUse != 0 && record.remote != 0 && record.client != nullptr &&
        record.client->address == address) {
      return &record;
    }
  }
  return nullptr;
}

void DropClient(ClientRecord& client, bool forgetKey) {
  HostBlock& host = Host();
  IndexRemove(host.clientIndex, static_cast<uint32_t>(&client - host.clientTable));
  // Whoever joins from the address next says hello anew.
  if (forgetKey) ForgetPeerKey(client.address);
  client = ClientRecord{};
  if (Observing()) Uncount(counters.clients);
  // The players still point at the cleared entry, which is how they are found.
  const uint32_t length = HostTableLength();
  for (uint32_t i = 0; i < length; ++i) {
    PlayerRecord& record = host.playerTable[i];
    if (record.inUse != 0 && record.client == &client) DestroyPlayerRecord(record);
  }
}

}  // namespace tarn
