// The channel layer's packet: one tarn message that starts with the channel
// header. Read and written through little-endian helpers, the length checked
// before every read.
//
//   offset 0  u8   marker 0xA1: channels, layout 1. A message whose first byte
//                  is anything else is plain application data.
//   offset 1  u8   flags: bit 0 carries a message, bit 1 carries acks, bit 2
//                  the message is a piece; the other bits are 0 (else the
//                  packet is malformed)
//   offset 2  u16  packet sequence (a packet with a message only)
//   offset 4  u16  ack: the latest packet sequence received
//   offset 6  u32  ack bits: bit i set = packet (ack - 1 - i) received
//   with a message:
//   offset 10 u8   channel, below kChannels
//   offset 11 u8   delivery kind (Kind)
//   offset 12 u16  message sequence within its channel and kind
//   offset 14      the message, to the end of the packet
//   a piece of a split message (flag bit 2, reliable kinds only) has instead:
//   offset 14 u16  piece index
//   offset 16 u16  L, the length of every piece but the last
//   offset 18 u32  the whole message's size: above L, at most
//                  kMaxSplitMessage, in at most 65535 pieces
//   offset 22      the piece: bytes [index * L, min(size, (index + 1) * L))
//                  of the message
//
// A packet holds at most one message or piece; packets that carry only acks
// have no sequence of their own and are never acknowledged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarnch {

constexpr uint8_t kMarker = 0xA1;
constexpr uint8_t kFlagMessage = 0x01;
constexpr uint8_t kFlagAcks = 0x02;
constexpr uint8_t kFlagPiece = 0x04;
constexpr size_t kHeaderSize = 10;
constexpr size_t kMessageHeaderSize = 4;
constexpr size_t kPacketOverhead = kHeaderSize + kMessageHeaderSize;
constexpr uint32_t kChannels = 8;
// The most that tarn sends in one message (tarn_SendToClient, _SendToServer).
constexpr size_t kLongestTarnMessage = 65491;
constexpr size_t kMaxMessage = kLongestTarnMessage - kPacketOverhead;
constexpr size_t kPieceHeaderSize = 8;
constexpr size_t kMaxPiece = kMaxMessage - kPieceHeaderSize;
constexpr size_t kMaxSplitMessage = size_t{1} << 20;

inline size_t PieceCount(size_t size, size_t pieceLength) { return (size + pieceLength - 1) / pieceLength; }

enum class Kind : uint8_t { Unreliable = 0, Sequenced = 1, Reliable = 2, ReliableOrdered = 3 };
constexpr uint32_t kKinds = 4;

inline bool IsReliable(Kind kind) { return kind == Kind::Reliable || kind == Kind::ReliableOrdered; }

// Sequence numbers wrap at 65536: a is newer than b when the forward
// distance from b to a is below half the range.
inline bool SeqNewer(uint16_t a, uint16_t b) {
  const uint16_t d = static_cast<uint16_t>(a - b);
  return d != 0 && d < 0x8000;
}
inline uint16_t SeqDistance(uint16_t from, uint16_t to) { return static_cast<uint16_t>(to - from); }

struct Acks {
  uint16_t latest = 0;
  uint32_t bits = 0;
};

struct Packet {
  uint16_t sequence = 0;
  std::optional<Acks> acks;
  bool hasMessage = false;
  uint8_t channel = 0;
  Kind kind = Kind::Unreliable;
  uint16_t messageSequence = 0;
  // A piece: its index, the length of the pieces (0 for a whole message)
  // and the whole size.
  uint16_t pieceIndex = 0;
  uint16_t pieceLength = 0;
  uint32_t totalSize = 0;
  std::span<const uint8_t> message;  // the whole message, or the piece
};

enum class Decoded { Packet, Plain, Malformed };

// Plain when the first byte is not the marker (an empty message too).
Decoded DecodePacket(std::span<const uint8_t> bytes, Packet& out);
void EncodePacket(const Packet& packet, std::vector<uint8_t>& out);

// What a receiver acknowledges: the latest packet sequence and the 32 before.
class ReceivedPackets {
 public:
  // Whether s is known as received (a duplicate).
  bool Seen(uint16_t s) const;
  // Whether s lies within the 32 before the latest (or is newer): only those
  // can be acknowledged.
  bool Acknowledgeable(uint16_t s) const;
  void Record(uint16_t s);
  std::optional<Acks> Current() const;

 private:
  bool any_ = false;
  Acks acks_{};
};

}  // namespace tarnch
