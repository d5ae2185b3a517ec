// The host block of LibraryState: the player and client tables of a hosted
// session, the server player, the ServerThread's rings, stop request and
// idle clock, and the host lock that guards them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "queue/message_ring.h"
#include "state/storage.h"
#include "tarn/tarn.h"
#include "threads/library_thread.h"

namespace tarn {

// One remote machine, keyed by its IPv4 address. A free entry is all zero.
struct ClientRecord {
  uint32_t inUse;
  uint32_t address;       // network byte order
  uint32_t idleTicks;     // idle ticks since its join, last created player or, with a player, last MSG_DATA
  uint32_t hasPlayer;     // set when a player is created for it; kept until the entry is freed
  uint32_t remotePlayer;  // the created player's `remote` value; only such entries idle out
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
  // The send lock: held by the ServerThread through each flush of
  // hostOutgoing, tried by tarn_SendToClient before it sends at once (see
  // messaging/send_or_queue.h). Never taken under the host lock, nor the
  // host lock under it.
  std::mutex& sendLock = LockOutside<HostSendLock>();
  // The pass lock: held by the ServerThread through each pass (what it was
  // handed, its drain, flush and tick), tried by tarn_GetMessage before it reads the receive
  // socket itself (see host/application_receive.h). Whoever holds it alone
  // reads the socket and uses networkBuffer and the receive batch. Taken
  // before the host lock or the send lock, never under either.
  std::mutex& passLock = LockOutside<HostPassLock>();
  ClientRecord* clientTable = nullptr;
  PlayerRecord* playerTable = nullptr;
  PlayerRecord* serverPlayer = nullptr;
  // The in-use client entries by address, and the in-use remote players
  // with a client by that client's address; made and freed with the tables.
  AddressIndex clientIndex;
  AddressIndex playerIndex;
  MessageRing hostIncoming{nullptr, "hostIncoming"};
  MessageRing hostOutgoing{nullptr, "hostOutgoing"};
  // What tarn_GetMessage read from the socket but leaves to the ServerThread
  // (everything but a client's data, and what came after it in the same
  // read), tagged with the sender's address; made and released with the
  // other two rings.
  MessageRing serverRequests{nullptr, "serverRequests"};
  // Whether tarn_GetMessage may read the receive socket: set as the
  // ServerThread starts, from the socket's buffer, and constant while it
  // runs.
  bool applicationMayRead = false;
  // The real clock's reading (never 0) when tarn_GetMessage last read the
  // receive socket dry, 0 before it first did. While it is recent the
  // ServerThread leaves the socket to the application. Relaxed: it only
  // decides who waits on the socket, never what a message holds.
  std::atomic<uint32_t> applicationReadAt{0};
  // The datagrams tarn_GetMessage has read, wrapping; written by it alone,
  // under the pass lock. Relaxed, as applicationReadAt.
  std::atomic<uint32_t> applicationReads{0};
  // Whether the ServerThread's present or next wait leaves the socket to the
  // application: set by it before each wait. Relaxed, as applicationReadAt;
  // it tells an observer who reads the next datagram.
  std::atomic<bool> socketLeftToApplication{false};
  // The ServerThread's own: the clock reading of its last idle tick.
  uint32_t lastIdleTick = 0;
  // Its stop request is set by the application thread and tested by the
  // ServerThread once per pass.
  LibraryThread serverThread;
};

}  // namespace tarn
