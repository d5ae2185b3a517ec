// The channel layer's packet: one tarn message that starts with the channel
// header and carries one or more message records. Read and written through
// little-endian helpers, the length checked before every read.
//
//   offset 0  u8   marker 0xA1: channels. A message whose first byte is
//                  anything else is plain application data.
//   offset 1  u8   flags: bit 0 records follow, bit 1 acks follow; the other
//                  bits are 0 and at least one of the two is set (else the
//                  packet is malformed)
//   then      u16  packet sequence (with records only)
//   then      u16  ack: the latest packet sequence received (with acks only)
//             u32  ack bits: bit i set = packet (ack - 1 - i) received
//   then the records, back to back to the end of the packet, each:
//             u8   bits 0-2 channel, bits 3-4 delivery kind (Kind), bit 5 a
//                  piece, bit 6 a length follows, bit 7 is 0
//             u16  message sequence within its channel and kind
//             u16  the record's message bytes (bit 6 only: the last record
//                  may leave it out and run to the end of the packet)
//             a piece of a split message (bit 5) has then:
//             u16  piece index
//             u16  L, the length of every piece but the last
//             u32  the whole message's size: above L, at most kMaxSplitMessage
//                  (kMaxMessage for unreliable kinds), in at most 65535 pieces
//             the message, or the piece: bytes [index * L, min(size,
//             (index + 1) * L)) of the message
//
// So a lone message costs kPacketOverhead bytes, and each further one in the
// same packet kRecordHeaderSize + kLengthSize. Packets with records are
// acknowledged as a whole; packets of acks only have no sequence of their own
// and are never acknowledged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarnch {

constexpr uint8_t kMarker = 0xA1;
constexpr uint8_t kFlagRecords = 0x01;
constexpr uint8_t kFlagAcks = 0x02;
constexpr size_t kSequenceSize = 2;
constexpr size_t kAcksSize = 6;
constexpr size_t kAcksOnlySize = 2 + kAcksSize;
constexpr size_t kHeaderSize = 2 + kSequenceSize + kAcksSize;  // the most a header takes
constexpr size_t kRecordHeaderSize = 3;
constexpr size_t kLengthSize = 2;
constexpr size_t kPieceFieldsSize = 8;
constexpr size_t kPacketOverhead = kHeaderSize + kRecordHeaderSize;
constexpr uint32_t kChannels = 8;
// The most that tarn sends in one message (tarn_SendToClient, _SendToServer).
constexpr size_t kLongestTarnMessage = 65491;
// The longest unreliable message, split into pieces above the piece size.
constexpr size_t kMaxMessage = 65477;
constexpr size_t kMaxPiece = 65469;
constexpr size_t kMaxSplitMessage = size_t{1} << 20;
static_assert(kPacketOverhead + kMaxMessage <= kLongestTarnMessage);
// A lone piece of the longest length fits one tarn message.
static_assert(kHeaderSize + kRecordHeaderSize + kPieceFieldsSize + kMaxPiece <= kLongestTarnMessage);

inline size_t PieceCount(size_t size, size_t pieceLength) { return (size + pieceLength - 1) / pieceLength; }

enum class Kind : uint8_t { Unreliable = 0, Sequenced = 1, Reliable = 2, ReliableOrdered = 3 };
constexpr uint32_t kKinds = 4;
static_assert(kChannels == 8 && kKinds == 4, "a record's first byte holds both");

inline bool IsReliable(Kind kind) { return kind == Kind::Reliable || kind == Kind::ReliableOrdered; }
inline size_t LongestMessage(Kind kind) { return IsReliable(kind) ? kMaxSplitMessage : kMaxMessage; }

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

// One message, or one piece of a split message, within a packet.
struct Record {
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

// The bytes a record takes: the last one of a packet needs no length.
inline size_t RecordSize(const Record& record, bool last) {
  return kRecordHeaderSize + (last ? 0 : kLengthSize) + (record.pieceLength != 0 ? kPieceFieldsSize : 0) +
         record.message.size();
}

struct Packet {
  bool hasRecords = false;
  uint16_t sequence = 0;
  std::optional<Acks> acks;
  std::span<const uint8_t> records;  // every record checked already: read them with NextRecord
};

enum class Decoded { Packet, Plain, Malformed };

// Plain when the first byte is not the marker (an empty message too);
// Malformed when the header or any record is.
Decoded DecodePacket(std::span<const uint8_t> bytes, Packet& out);
// The next record of a decoded packet's records, which it consumes; false
// once none is left.
bool NextRecord(std::span<const uint8_t>& records, Record& out);

// Starts a packet in out; records then follow with AppendRecord, the last
// one with last set.
void BeginPacket(std::vector<uint8_t>& out, std::optional<uint16_t> sequence, std::optional<Acks> acks);
void AppendRecord(std::vector<uint8_t>& out, const Record& record, bool last);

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
