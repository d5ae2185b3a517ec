// The host block of LibraryState: the player and client tables of a hosted
// session, the server player, the link to the ServerThread, its idle
// clock, and the host lock that guards them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "state/link_block.h"
#include "state/storage.h"
#include "tarn/tarn.h"

namespace tarn {

// One remote machine, keyed by its IPv4 address. A free entry is all zero.
struct ClientRecord {
  uint32_t inUse;
  uint32_t address;       // network byte order
  uint32_t idleTicks;     // idle ticks since its join, last created player or, with a player, last MSG_DATA
  uint32_t hasPlayer;     // set when a player is created for it; kept until the entry is freed
  uint32_t remotePlayer;  // the created player's `remote` value; only such entries idle out
  // The challenge to the address once it has proven itself and spoken plain
  // again (host/challenge.h): its value, 0 while none is out, and when it
  // last went.
  uint64_t challenge;
  uint32_t challengeSentAt;
  // Which of the session's joins made the entry (HostBlock::joins), part of
  // the host's nonce for its hellos.
  uint32_t join;
};

// One player, created by the host application or for a remote client. A free
// entry is all zero.
struct PlayerRecord {
  PlayerDesc desc;  // playerData refers to the table's own copy, or is null
  uint32_t remote;  // 1 when created for a remote client
  uint32_t inUse;
  PlayerId id;      // index + 0x10000
  ClientRecord* client;  // owning client; null for a player of the host application
};

// The reserved client entry: no datagram comes from this address, so the
// entry is never found, never gets a player and never idles out.
constexpr uint32_t kReservedClientAddress = 0xFFFFFFFFu;

// An index from an address to entries of a host table (host/address_index.h
// has its operations): open addressing with linear probing, entry + 1 in
// each slot, 0 when free; and per table entry whether it is indexed and
// under which key, so that it can leave the index after its own record has
// been cleared. No slots: not made, and the tables are scanned instead.
struct AddressIndex {
  struct Slot {
    uint32_t key;
    uint32_t entry;
  };
  Slot* slots = nullptr;
  uint32_t mask = 0;
  uint32_t shift = 0;
  uint32_t* keyOf = nullptr;
  uint8_t* indexed = nullptr;
  uint32_t entries = 0;
};

// Name the host's send and pass locks among the locks kept outside their
// blocks.
struct HostSendLock;
struct HostPassLock;

struct HostBlock {
  // The host lock. Guards both tables, serverPlayer, the hosted SessionDesc
  // and every push into hostIncoming. Never reset: it outlives sessions.
  // Nothing waits under it, on any thread: no send (a send may wait for
  // room on the socket) and no write of the join log. A handler's answer
  // and join-log entry leave once it is released (host/server_handlers.h),
  // and the join log's own lock (JoinLog::lock, state/library_state.h) is
  // never taken under it.
  std::mutex& lock = LockOutside<HostBlock>();
  ClientRecord* clientTable = nullptr;
  PlayerRecord* playerTable = nullptr;
  PlayerRecord* serverPlayer = nullptr;
  // The in-use client entries by address, and the in-use remote players
  // with a client by that client's address; made and freed with the tables.
  AddressIndex clientIndex;
  AddressIndex playerIndex;
  // The rings between the application and the ServerThread, its locks, the
  // application's lease on the receive socket and the ServerThread itself.
  // The pass lock is taken before the host lock, the send lock never
  // together with it.
  Link link{LockOutside<HostSendLock>(), LockOutside<HostPassLock>(), "hostIncoming",
            "hostOutgoing", "serverRequests"};
  // The client entries made so far, under the host lock.
  uint32_t joins = 0;
  // The ServerThread's own: the clock reading of its last idle tick.
  uint32_t lastIdleTick = 0;
  // A stranger joins only once its address has echoed a challenge
  // (host/join_proof.h). Set as the session is hosted, before the
  // ServerThread starts.
  bool requireProof = false;
};

}  // namespace tarn
