// One peer's channel state: what waits to be sent, what was sent and not yet
// acknowledged, what was received and not yet handed up, and the figures.
// Driven entirely by its caller, which passes the time ("now", wrap-safe
// milliseconds) into every call, so that tests run it on their own clock
// without sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "byte_queue.h"
#include "congestion.h"
#include "ring.h"
#include "round_trip.h"
#include "wire.h"

namespace tarnch {

// Where a peer's packets go: one tarn message each.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual void SendPacket(std::span<const uint8_t> packet) = 0;
};

struct PeerConfig {
  RoundTripLimits roundTrip{};
  CongestionLimits congestion{};
  // An acknowledgement waits this long for a message to ride on.
  uint32_t ackDelayMs = 10;
  // Bytes of reliable messages kept until acknowledged, and bytes received
  // and not yet handed up (each budget on its own).
  size_t sendQueueBytes = size_t{2} << 20;
  size_t receiveBytes = size_t{2} << 20;
  // A message longer than this goes as pieces of at most this many bytes;
  // small messages share a packet up to about this many bytes.
  size_t pieceSize = 1200;
  // The first packet sequence sent (tests start near the wrap).
  uint16_t firstSequence = 0;
};
// While a lost piece holds back an ordered stream for about a round trip,
// the window keeps flowing: the receiver's room takes that round trip's
// worth, besides the whole room that each split message in the making
// reserves, window after window.
static_assert(CongestionLimits{}.mostBytes <= PeerConfig{}.receiveBytes / 4);

// Reliable messages per channel and kind that may await acknowledgement; a
// receiver keeps as many out of order.
constexpr uint16_t kStreamWindow = 256;
// Packets that may be unsettled at once: well within half the sequence
// range, so that every comparison of two of them holds.
constexpr uint16_t kMostPacketsInFlight = 16384;
// A packet is lost once one sent this many after it is acknowledged.
constexpr uint16_t kPacketThreshold = 3;
// A receiver acknowledges at once after this many packets, so that each is
// acknowledged while it is still within the 32 that the ack bits cover.
constexpr uint32_t kAckEveryPackets = 16;
static_assert(2 * kAckEveryPackets <= 32);
// Partly received unreliable split messages: at most this many per channel
// and kind, each dropped whole when this long passed since its first piece.
constexpr uint32_t kPartialsPerStream = 4;
constexpr uint32_t kPartialTimeoutMs = 1000;
// What the library keeps per peer beside its Peer (its transport, its map
// node): an idle peer costs at most kIdlePeerBytes, this included.
constexpr size_t kIdlePeerBytes = 4096;
constexpr size_t kLibraryEntryBytes = 128;

struct Delivery {
  bool plain = false;
  uint8_t channel = 0;
  Kind kind = Kind::Unreliable;
  std::vector<uint8_t> data;
};

enum class SendResult { Ok, QueueFull, Invalid };

struct PeerFigures {
  uint32_t srttMs = 0, rttVarMs = 0, rtoMs = 0;
  double lossPercent = 0;
  uint32_t messagesInFlight = 0, bytesInFlight = 0;
  uint64_t resends = 0, packetsSent = 0, packetsReceived = 0;
  uint64_t messagesSent = 0, messagesReceived = 0, bytesSent = 0, bytesReceived = 0;
  uint64_t dropped = 0;
  uint64_t packetsAcked = 0, packetsLost = 0;
  uint64_t unreliableDropped = 0;
  uint32_t congestionWindow = 0;
};

class Peer {
 public:
  Peer(Transport& transport, PeerConfig config);

  // From the next message on; the caller keeps it within 512 to kMaxPiece.
  void SetPieceSize(size_t bytes);

  // Queues a message: it leaves at the next Drive.
  SendResult Send(uint8_t channel, Kind kind, std::span<const uint8_t> message, uint32_t now);
  // One tarn message from the peer.
  void OnPacket(std::span<const uint8_t> bytes, uint32_t now);
  // Sends what is queued and due, several messages per packet, within the
  // congestion window: acknowledgements first, then resends, new reliable
  // messages, unreliable ones (those that find no room are dropped). An
  // acknowledgement goes alone when it waited long enough for a message.
  void Drive(uint32_t now);
  // Milliseconds until Drive next has something to send: 0 when it is due
  // now (a message queued that the window lets go; one that it holds back
  // waits for acknowledgements or a time-out), kNothingDue when nothing
  // waits (no packet unacknowledged, no acknowledgement owed).
  uint32_t MsUntilDue(uint32_t now) const;
  static constexpr uint32_t kNothingDue = 0xFFFFFFFFu;

  bool HasDelivery() const { return !deliveries_.Empty(); }
  Delivery PopDelivery();
  // Hands every delivery waiting to take(plain, channel, kind, bytes), the
  // bytes valid during the call, and forgets them.
  template <typename F>
  void TakeDeliveries(F&& take) {
    while (!deliveries_.Empty()) {
      const Waiting w = deliveries_.Front();
      take(w.plain, w.channel, w.kind, deliveryBytes_.Front(w.size));
      ForgetFront();
    }
  }
  PeerFigures Figures() const;

 private:
  struct Piece {
    bool acked = false;
    bool queued = false;  // waiting in resends_
    uint16_t lastPacket = 0;
  };
  struct Outgoing {
    bool used = false;
    uint16_t pieceLength = 0;  // 0: sent whole, as the one piece
    uint32_t piecesLeft = 0;   // not yet acknowledged
    Piece whole;
    std::vector<Piece> pieces;  // a split message's
    std::vector<uint8_t> data;
    size_t PieceTotal() const { return pieceLength == 0 ? 1 : pieces.size(); }
    Piece& PieceAt(size_t i) { return pieceLength == 0 ? whole : pieces[i]; }
    const Piece& PieceAt(size_t i) const { return pieceLength == 0 ? whole : pieces[i]; }
  };
  struct Incoming {
    bool have = false;          // whole: handed up, or waiting for its turn
    std::vector<uint8_t> data;  // waiting for its turn, or pieces so far
    std::vector<bool> pieces;   // a split message: the pieces received
    uint32_t piecesLeft = 0;
    uint16_t pieceLength = 0;
  };
  // A stream's reliable messages: sent from oldestUnacked on, and received
  // from nextToReceive on. Made while either holds something.
  struct Buffers {
    Ring<Outgoing> sent;
    Ring<Incoming> received;
  };
  // One channel and kind: its message sequences inline, its buffers apart.
  struct Stream {
    uint16_t nextToSend = 0;
    uint16_t oldestUnacked = 0;
    uint16_t nextToReceive = 0;
    bool anyReceived = false;  // sequenced streams: nextToReceive is one past the latest
    std::unique_ptr<Buffers> buffers;
  };
  // A piece of a reliable message (whole messages are piece 0).
  struct PieceRef {
    uint8_t stream = 0;
    uint16_t sequence = 0;
    uint16_t piece = 0;
  };
  // A reliable message queued and not yet sent whole: the pieces sent once.
  struct Fresh {
    uint8_t stream = 0;
    uint16_t sequence = 0;
    uint32_t piecesSent = 0;
  };
  struct QueuedUnreliable {
    uint8_t stream = 0;
    uint16_t sequence = 0;
    uint16_t pieceLength = 0;
    size_t offset = 0, size = 0;  // in unreliableBytes_
  };
  struct SentPacket {
    bool settled = false;
    uint32_t sentAt = 0;
    uint32_t bytes = 0;
    // Its reliable pieces: carried entries carriedStart on (counted since
    // the peer began), carried of them.
    uint32_t carriedStart = 0;
    uint32_t carried = 0;
  };
  // An unreliable split message in the making.
  struct Partial {
    uint8_t stream = 0;
    uint16_t sequence = 0;
    uint32_t startedAt = 0;
    Incoming pieces;
  };
  class PacketBuilder;
  // A delivery waiting to be handed up; its bytes are next in deliveryBytes_.
  struct Waiting {
    bool plain = false;
    uint8_t channel = 0;
    Kind kind = Kind::Unreliable;
    uint32_t size = 0;
  };
  void Queue(bool plain, uint8_t channel, Kind kind, std::span<const uint8_t> data);
  void ForgetFront();

  static uint8_t StreamIndex(uint8_t channel, Kind kind) {
    return static_cast<uint8_t>(channel * kKinds + static_cast<uint8_t>(kind));
  }
  Buffers& BuffersOf(Stream& stream);
  void ReleaseIfIdle(Stream& stream);
  Outgoing* FindOutgoing(uint8_t stream, uint16_t sequence);
  const Outgoing* FindOutgoing(uint8_t stream, uint16_t sequence) const;
  Record PieceRecord(uint8_t stream, uint16_t sequence, const Outgoing& message, uint16_t piece) const;
  // Whether a packet of one record of these bytes may leave now.
  bool FitsNewPacket(size_t recordBytes) const;
  // What the next reliable record that Drive would send takes; none when no
  // reliable record waits.
  std::optional<size_t> NextReliableCost() const;
  size_t PacketCapacity() const;

  void SendAcksAlone();
  void ExpireTimedOut(uint32_t now);
  void ExpirePartials(uint32_t now);
  void OnAcks(const Acks& acks, uint32_t now);
  // A packet acknowledged: when it was sent, if it was unsettled till now.
  std::optional<uint32_t> OnAcked(uint16_t sequence, uint32_t now);
  void DeclareLost();
  // Settles the unsettled packet i from the front as lost: its reliable
  // pieces go again unless sent again since.
  void SettleLost(size_t i);
  void PopSettled();
  // Whether the record was taken (handed up, kept or a known duplicate):
  // only a packet whose every record was taken is acknowledged.
  bool TakeReliable(const Record& record);
  void TakeUnreliable(const Record& record, uint32_t now);
  // A piece arrived: whether it was taken, and (whole) its message complete.
  bool TakePiece(const Record& record, Incoming& slot, bool& whole);
  void DeliverSequenced(uint8_t stream, const Record& record, std::span<const uint8_t> data);
  void Deliver(uint8_t channel, Kind kind, std::span<const uint8_t> data);
  void DropPartial(size_t i);

  Transport& transport_;
  PeerConfig config_;
  RoundTrip roundTrip_;
  Congestion congestion_;
  Stream streams_[kChannels * kKinds];
  // Unsettled packets from the oldest (its sequence oldestUnsettled_) on,
  // and the reliable pieces each carried, in the same order.
  Ring<SentPacket> sentPackets_;
  Ring<PieceRef> carried_;
  uint32_t carriedFront_ = 0, carriedTotal_ = 0;  // the count of carried_.Front(), of all
  uint16_t nextPacket_;
  uint16_t oldestUnsettled_;
  size_t wireInFlight_ = 0;  // bytes of the unsettled packets
  bool anyAcked_ = false;
  uint16_t highestAcked_ = 0;
  uint32_t lastAckAt_ = 0;
  // What is queued to leave at the next Drive.
  Ring<PieceRef> resends_;
  Ring<Fresh> fresh_;
  std::vector<QueuedUnreliable> unreliable_;
  std::vector<uint8_t> unreliableBytes_;
  // Packets acknowledged, and packets seen (those refused for want of room
  // too, so that a copy of one never hands up its unreliable records twice).
  ReceivedPackets receivedPackets_;
  ReceivedPackets seenPackets_;
  bool ackPending_ = false;
  uint32_t ackPendingSince_ = 0;
  uint32_t unackedPackets_ = 0;
  size_t queuedBytes_ = 0;
  uint32_t queuedMessages_ = 0;
  size_t receivedBytes_ = 0;  // kept out of order, in pieces, plus waiting to be handed up
  std::vector<Partial> partials_;
  Ring<Waiting> deliveries_;
  ByteQueue deliveryBytes_;
  PeerFigures figures_;
};

}  // namespace tarnch
