// One peer's channel state: what was sent and not yet acknowledged, what was
// received and not yet handed up, and the figures. Driven entirely by its
// caller, which passes the time ("now", wrap-safe milliseconds) into every
// call, so that tests run it on their own clock without sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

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
  // An acknowledgement waits this long for a message to ride on.
  uint32_t ackDelayMs = 10;
  // Bytes of reliable messages kept until acknowledged, and bytes received
  // and not yet handed up (each budget on its own).
  size_t sendQueueBytes = size_t{2} << 20;
  size_t receiveBytes = size_t{2} << 20;
  // A reliable message longer than this goes as pieces of at most this
  // many bytes, each acknowledged and sent again on its own.
  size_t pieceSize = 1200;
  // The first packet sequence sent (tests start near the wrap).
  uint16_t firstSequence = 0;
};

// Reliable messages per channel and kind that may await acknowledgement; a
// receiver keeps as many out of order. Divides 65536, so that a slot stays a
// sequence's across the wrap.
constexpr uint16_t kStreamWindow = 256;
// Packets remembered after sending, for their acknowledgements.
constexpr uint16_t kSentWindow = 1024;
// A packet is lost once one sent this many after it is acknowledged.
constexpr uint16_t kPacketThreshold = 3;
static_assert(65536 % kStreamWindow == 0 && 65536 % kSentWindow == 0);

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
};

class Peer {
 public:
  Peer(Transport& transport, PeerConfig config);

  // From the next message on; the caller keeps it within 512 to kMaxPiece.
  void SetPieceSize(size_t bytes) { config_.pieceSize = bytes; }

  SendResult Send(uint8_t channel, Kind kind, std::span<const uint8_t> message, uint32_t now);
  // One tarn message from the peer.
  void OnPacket(std::span<const uint8_t> bytes, uint32_t now);
  // Resends what is due and an acknowledgement that waited long enough.
  void Drive(uint32_t now);
  // Milliseconds until Drive next has something to send: 0 when it is due
  // now, kNothingDue when nothing waits (no message unacknowledged, no
  // acknowledgement owed).
  uint32_t MsUntilDue(uint32_t now) const;
  static constexpr uint32_t kNothingDue = 0xFFFFFFFFu;

  bool HasDelivery() const { return !deliveries_.empty(); }
  Delivery PopDelivery();
  PeerFigures Figures() const;

 private:
  struct Piece {
    bool acked = false;
    uint16_t lastPacket = 0;
    uint32_t sentAt = 0;
  };
  struct Outgoing {
    bool used = false;
    uint16_t sequence = 0;
    uint16_t pieceLength = 0;  // 0: sent whole, as the one piece
    uint32_t piecesLeft = 0;
    std::vector<Piece> pieces;
    std::vector<uint8_t> data;
  };
  struct Incoming {
    bool have = false;          // whole: handed up, or waiting for its turn
    std::vector<uint8_t> data;  // waiting for its turn, or pieces so far
    std::vector<bool> pieces;   // a split message: the pieces received
    uint32_t piecesLeft = 0;
    uint16_t pieceLength = 0;
  };
  // One channel and kind: message sequences, the reliable send ring and the
  // reliable receive ring (both made on first use).
  struct Stream {
    uint16_t nextToSend = 0;
    uint16_t oldestUnacked = 0;
    std::vector<Outgoing> sent;
    uint16_t nextToReceive = 0;
    bool anyReceived = false;  // sequenced streams: nextToReceive is one past the latest
    std::vector<Incoming> received;
  };
  struct SentPacket {
    bool used = false;
    bool settled = false;  // acknowledged or declared lost
    bool lost = false;
    bool reliable = false;
    uint8_t stream = 0;
    uint16_t sequence = 0;
    uint16_t messageSequence = 0;
    uint16_t piece = 0;
    uint32_t sentAt = 0;
  };

  static uint8_t StreamIndex(uint8_t channel, Kind kind) {
    return static_cast<uint8_t>(channel * kKinds + static_cast<uint8_t>(kind));
  }
  // Sends one packet with a message, or (pieceLength above 0) one piece of it.
  void Transmit(uint8_t stream, uint16_t messageSequence, std::span<const uint8_t> message,
                uint16_t pieceLength, uint16_t piece, uint32_t now);
  void SendAcksAlone();
  void OnAcks(const Acks& acks, uint32_t now);
  void OnAcked(uint16_t sequence, uint32_t now);
  void DeclareLost(uint32_t now);
  void Resend(uint8_t stream, Outgoing& message, uint16_t piece, uint32_t now);
  // A piece arrived: whether it was taken, and (whole) its message complete.
  bool TakePiece(const Packet& packet, Incoming& slot, bool& whole);
  // Whether the message was taken (handed up, kept or a known duplicate):
  // only then is its packet acknowledged.
  bool TakeMessage(const Packet& packet);
  void Deliver(uint8_t channel, Kind kind, std::span<const uint8_t> data);

  Transport& transport_;
  PeerConfig config_;
  RoundTrip roundTrip_;
  Stream streams_[kChannels * kKinds];
  std::vector<SentPacket> sentPackets_;
  uint16_t nextPacket_;
  uint16_t oldestUnsettled_;
  bool anyAcked_ = false;
  uint16_t highestAcked_ = 0;
  ReceivedPackets receivedPackets_;
  bool ackPending_ = false;
  uint32_t ackPendingSince_ = 0;
  size_t queuedBytes_ = 0;
  uint32_t queuedMessages_ = 0;
  size_t receivedBytes_ = 0;  // kept out of order plus waiting to be handed up
  std::deque<Delivery> deliveries_;
  PeerFigures figures_;
  std::vector<uint8_t> scratch_;
};

}  // namespace tarnch
