// The exports: the channel state of every peer of the session, fed from
// tarn_GetMessage and sending through tarn_SendToClient / tarn_SendToServer.
// One shim per export; no exception leaves them.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "peer.h"
#include "tarn/channels.h"
#include "tarn/tarn.h"

namespace tarnch {
namespace {

// Bytes taken from tarn and not yet received by the application; beyond it
// the library leaves tarn's messages in tarn's own queue. Each arrival is
// charged its record too, so that a flood of empty messages (5 bytes each
// on the wire) is bounded as well as one of long ones.
constexpr size_t kArrivedBytesLimit = size_t{4} << 20;

static_assert(TARNCH_MAX_MESSAGE == kMaxMessage);
static_assert(TARNCH_MAX_RELIABLE_MESSAGE == kMaxSplitMessage);
static_assert(TARNCH_NOTHING_DUE == Peer::kNothingDue);
static_assert(TARNCH_MAX_PIECE_SIZE == kMaxPiece && TARNCH_DEFAULT_PIECE_SIZE == PeerConfig{}.pieceSize);
static_assert(TARNCH_CHANNELS == kChannels);
static_assert(TARNCH_RELIABLE_ORDERED == static_cast<uint32_t>(Kind::ReliableOrdered));
static_assert(TARNCH_UNRELIABLE_SEQUENCED == static_cast<uint32_t>(Kind::Sequenced));

uint32_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

class TarnTransport final : public Transport {
 public:
  TarnTransport(bool host, PlayerId peer) : host_(host), peer_(peer) {}
  // A message that tarn loses counts as lost: reliable ones go again on
  // their time-out. lastResult tells a peer that tarn does not know.
  void SendPacket(std::span<const uint8_t> packet) override {
    const auto size = static_cast<uint32_t>(packet.size());
    lastResult = host_ ? tarn_SendToClient(packet.data(), size, peer_)
                       : tarn_SendToServer(packet.data(), size);
  }
  uint32_t lastResult = TARN_OK;

 private:
  bool host_;
  PlayerId peer_;
};

struct PeerEntry {
  PeerEntry(bool host, PlayerId id, PeerConfig config) : transport(host, id), peer(transport, config) {}
  TarnTransport transport;
  Peer peer;
};
// Beside its Peer, a peer costs its transport and its node in the map (four
// words of tree links and colour, the key, the pointer): the engine's idle
// budget leaves that much.
static_assert(sizeof(PeerEntry) - sizeof(Peer) + 4 * sizeof(void*) + sizeof(PlayerId) +
                  sizeof(std::unique_ptr<PeerEntry>) <= kLibraryEntryBytes);

// TarnchStats up to its first appended field.
constexpr size_t kFirstStatsSize = offsetof(TarnchStats, unreliableDropped);

// What arrived and waits for tarnch_Receive; its bytes are next in
// Library::arrivedData.
struct Arrived {
  uint32_t what = 0;
  PlayerId peer = 0;
  uint8_t channel = 0;
  Kind kind = Kind::Unreliable;
  uint32_t size = 0;
};
// The arrivals' storage kept between bursts: a few packets' worth.
constexpr size_t kArrivedKeptBytes = size_t{64} << 10;

struct Library {
  bool host = false;
  PeerConfig config;
  std::map<PlayerId, std::unique_ptr<PeerEntry>> peers;
  Ring<Arrived> arrived;
  ByteQueue arrivedData{kArrivedKeptBytes};
  size_t arrivedBytes = 0;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(TARN_MAX_PAYLOAD);
};

void Push(Library& lib, const Arrived& a, std::span<const uint8_t> data) {
  lib.arrived.PushBack(a);
  lib.arrivedData.Append(data);
  lib.arrivedBytes += data.size() + sizeof(Arrived);
}

std::unique_ptr<Library> gLibrary;

Peer& PeerOf(Library& lib, PlayerId id) {
  auto& entry = lib.peers[id];
  if (!entry) entry = std::make_unique<PeerEntry>(lib.host, id, lib.config);
  return entry->peer;
}

void MoveDeliveries(Library& lib, PlayerId id, Peer& peer) {
  peer.TakeDeliveries([&](bool plain, uint8_t channel, Kind kind, std::span<const uint8_t> data) {
    const uint32_t what = plain ? TARNCH_RECEIVED_PLAIN : TARNCH_RECEIVED_MESSAGE;
    Push(lib, Arrived{what, id, channel, kind, static_cast<uint32_t>(data.size())}, data);
  });
}

// The peer that a notice ends, if any.
bool EndedPeer(const Library& lib, const uint8_t* notice, uint32_t size, PlayerId& id) {
  if (size < 4) return false;
  const uint32_t type = uint32_t{notice[0]} | (uint32_t{notice[1]} << 8);
  if (lib.host && type == TARN_MSG_PLAYER_DESTROYED && size >= 8) {
    id = Le32(notice + 4);
    return true;
  }
  if (!lib.host && type == TARN_MSG_SESSION_CLOSED) {
    id = TARNCH_HOST_PEER;
    return true;
  }
  return false;
}

uint32_t Pump(Library& lib) {
  const uint32_t now = NowMs();
  while (lib.arrivedBytes < kArrivedBytesLimit) {
    uint32_t size = 0;
    uint32_t tag = 0;
    const uint32_t r = tarn_GetMessage(lib.buffer.data(), &size, &tag);
    if (r == TARN_ERR_NO_MESSAGE) return TARNCH_OK;
    if (r != TARN_OK) return r;
    if (tag == 0) {
      PlayerId ended = 0;
      if (EndedPeer(lib, lib.buffer.data(), size, ended)) lib.peers.erase(ended);
      Push(lib, Arrived{TARNCH_RECEIVED_NOTICE, 0, 0, Kind::Unreliable, size},
           std::span<const uint8_t>(lib.buffer.data(), size));
      continue;
    }
    const PlayerId id = lib.host ? tag : TARNCH_HOST_PEER;
    Peer& peer = PeerOf(lib, id);
    peer.OnPacket(std::span<const uint8_t>(lib.buffer.data(), size), now);
    MoveDeliveries(lib, id, peer);
  }
  return TARNCH_OK;
}

// Nothing below throws but for want of memory.
template <typename F>
uint32_t Guarded(F&& f) {
  try {
    return f();
  } catch (...) {
    return TARN_ERR_OUT_OF_MEMORY;
  }
}

}  // namespace
}  // namespace tarnch

using tarnch::gLibrary;

extern "C" {

TARNCH_API uint32_t TARNCH_CALL tarnch_Open(uint32_t role) {
  return tarnch::Guarded([&]() -> uint32_t {
    if (role != TARNCH_ROLE_HOST && role != TARNCH_ROLE_CLIENT) return TARNCH_ERR_INVALID_PARAM;
    gLibrary = std::make_unique<tarnch::Library>();
    gLibrary->host = role == TARNCH_ROLE_HOST;
    return TARNCH_OK;
  });
}

TARNCH_API uint32_t TARNCH_CALL tarnch_Close(void) {
  gLibrary.reset();
  return TARNCH_OK;
}

TARNCH_API uint32_t TARNCH_CALL tarnch_SetPieceSize(uint32_t bytes) {
  if (!gLibrary) return TARNCH_ERR_NOT_OPEN;
  if (bytes < TARNCH_MIN_PIECE_SIZE || bytes > TARNCH_MAX_PIECE_SIZE) return TARNCH_ERR_INVALID_PARAM;
  gLibrary->config.pieceSize = bytes;
  for (auto& [id, entry] : gLibrary->peers) entry->peer.SetPieceSize(bytes);
  return TARNCH_OK;
}

TARNCH_API uint32_t TARNCH_CALL tarnch_Send(PlayerId peer, uint32_t channel, uint32_t kind,
                                            const uint8_t* data, uint32_t size) {
  return tarnch::Guarded([&]() -> uint32_t {
    if (!gLibrary) return TARNCH_ERR_NOT_OPEN;
    if ((data == nullptr && size > 0) || channel >= TARNCH_CHANNELS || kind > TARNCH_RELIABLE_ORDERED) {
      return TARNCH_ERR_INVALID_PARAM;
    }
    const bool reliable = kind == TARNCH_RELIABLE || kind == TARNCH_RELIABLE_ORDERED;
    if (size > (reliable ? TARNCH_MAX_RELIABLE_MESSAGE : TARNCH_MAX_MESSAGE)) return TARNCH_ERR_TOO_LONG;
    auto& lib = *gLibrary;
    const PlayerId id = lib.host ? peer : TARNCH_HOST_PEER;
    auto found = lib.peers.find(id);
    const bool known = found != lib.peers.end();
    if (!known) found = lib.peers.emplace(id, std::make_unique<tarnch::PeerEntry>(lib.host, id, lib.config)).first;
    tarnch::PeerEntry& entry = *found->second;
    // Only a first message reads the clock: the others wait for the update.
    const uint32_t now = known ? 0 : tarnch::NowMs();
    const auto result = entry.peer.Send(static_cast<uint8_t>(channel), static_cast<tarnch::Kind>(kind),
                                        std::span<const uint8_t>(data, size), now);
    // A first message leaves at once, and one that tarn refuses (no such
    // player, no session) makes no state: sends to unknown peers never pile
    // up.
    if (!known) {
      entry.peer.Drive(now);
      const uint32_t refused = entry.transport.lastResult;
      if (refused != TARN_OK) {
        lib.peers.erase(found);
        return refused;
      }
    }
    return result == tarnch::SendResult::QueueFull ? TARNCH_ERR_QUEUE_FULL : TARNCH_OK;
  });
}

TARNCH_API uint32_t TARNCH_CALL tarnch_Update(void) {
  return tarnch::Guarded([&]() -> uint32_t {
    if (!gLibrary) return TARNCH_ERR_NOT_OPEN;
    const uint32_t r = tarnch::Pump(*gLibrary);
    const uint32_t now = tarnch::NowMs();
    for (auto& [id, entry] : gLibrary->peers) {
      entry->peer.Drive(now);
      tarnch::MoveDeliveries(*gLibrary, id, entry->peer);
    }
    return r;
  });
}

TARNCH_API uint32_t TARNCH_CALL tarnch_GetTimeUntilDue(uint32_t* ms) {
  if (!gLibrary) return TARNCH_ERR_NOT_OPEN;
  if (ms == nullptr) return TARNCH_ERR_INVALID_PARAM;
  const uint32_t now = tarnch::NowMs();
  uint32_t soonest = TARNCH_NOTHING_DUE;
  for (const auto& [id, entry] : gLibrary->peers) soonest = std::min(soonest, entry->peer.MsUntilDue(now));
  *ms = soonest;
  return TARNCH_OK;
}

TARNCH_API uint32_t TARNCH_CALL tarnch_Receive(uint8_t* buffer, uint32_t capacity,
                                               TarnchReceived* out) {
  return tarnch::Guarded([&]() -> uint32_t {
    if (!gLibrary) return TARNCH_ERR_NOT_OPEN;
    if (buffer == nullptr || out == nullptr) return TARNCH_ERR_INVALID_PARAM;
    auto& lib = *gLibrary;
    if (lib.arrived.Empty()) {
      const uint32_t r = tarnch::Pump(lib);
      if (r != TARNCH_OK && lib.arrived.Empty()) return r;
    }
    if (lib.arrived.Empty()) return TARNCH_ERR_NO_MESSAGE;
    const tarnch::Arrived a = lib.arrived.Front();
    *out = TarnchReceived{a.what, a.peer, a.channel, static_cast<uint32_t>(a.kind), a.size};
    if (a.size > capacity) return TARNCH_ERR_BUFFER_TOO_SMALL;
    if (a.size > 0) std::memcpy(buffer, lib.arrivedData.Front(a.size).data(), a.size);
    lib.arrivedBytes -= a.size + sizeof(tarnch::Arrived);
    lib.arrived.PopFront();
    lib.arrivedData.PopFront(a.size);
    return TARNCH_OK;
  });
}

TARNCH_API uint32_t TARNCH_CALL tarnch_GetStats(PlayerId peer, TarnchStats* out) {
  return tarnch::Guarded([&]() -> uint32_t {
    if (!gLibrary) return TARNCH_ERR_NOT_OPEN;
    // A caller built before the last figures were appended gets the ones it knows.
    if (out == nullptr || out->size < tarnch::kFirstStatsSize) return TARNCH_ERR_INVALID_PARAM;
    const PlayerId id = gLibrary->host ? peer : TARNCH_HOST_PEER;
    const auto found = gLibrary->peers.find(id);
    if (found == gLibrary->peers.end()) return TARNCH_ERR_NO_SUCH_PEER;
    const tarnch::PeerFigures f = found->second->peer.Figures();
    const TarnchStats stats{sizeof(TarnchStats), f.srttMs, f.rttVarMs, f.rtoMs, f.lossPercent,
                            f.messagesInFlight, f.bytesInFlight, f.resends, f.packetsSent,
                            f.packetsReceived, f.messagesSent, f.messagesReceived, f.bytesSent,
                            f.bytesReceived, f.dropped, f.unreliableDropped, f.congestionWindow};
    const size_t written = std::min<size_t>(out->size, sizeof(TarnchStats));
    std::memcpy(out, &stats, written);
    out->size = static_cast<uint32_t>(written);
    return TARNCH_OK;
  });
}

}  // extern "C"
