// Operations on the host's player and client tables. Every one of them runs
// with the host lock held by its caller; look-ups answer as a scan from
// index 0 that takes the first match (the address look-ups through the
// tables' address indexes, when they could be made).
#pragma once

#include <cstdint>

#include "state/host_block.h"
#include "tarn/tarn.h"

namespace tarn {

// Number of entries in each table: the hosted SessionDesc's maxPlayers.
uint32_t HostTableLength();

// The in-use PlayerRecord that id names, or null.
PlayerRecord* FindPlayer(PlayerId id);

// Takes the lowest free PlayerRecord for a copy of desc and of its player
// data (desc.playerData must be valid for desc.playerDataSize bytes). Flags
// bit 0 makes the player the server player. Returns TARN_OK with *outId
// set, or TARN_ERR_PLAYER_NOT_CREATED (nothing changed, *outId untouched)
// when no entry is free or the data copy cannot be allocated.
uint32_t CreatePlayerRecord(const PlayerDesc& desc, uint32_t flags, uint32_t remote,
                            ClientRecord* client, PlayerId* outId);

// Queues MSG_PLAYER_DESTROYED for the host application, frees the record's
// data copy and the record.
void DestroyPlayerRecord(PlayerRecord& record);

// Frees the record as DestroyPlayerRecord does, without the notice: for
// closing, when hostIncoming no longer exists.
void ReleasePlayerRecord(PlayerRecord& record);

ClientRecord* FindClient(uint32_t address);
ClientRecord* AllocateClient(uint32_t address);
// An entry found keeps its counters and flags.
ClientRecord* FindOrAllocateClient(uint32_t address);
// The first in-use remote player whose client has the address, or null.
PlayerRecord* FindPlayerOfClient(uint32_t address);

// Frees the client entry and destroys its players, in index order, each with
// MSG_PLAYER_DESTROYED for the host application. The address's key goes
// too, unless the caller still answers under it and forgets it after.
void DropClient(ClientRecord& client, bool forgetKey = true);

}  // namespace tarn
