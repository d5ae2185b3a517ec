// Reading and writing the channel header and its records, and the
// receiver's ack field.
#include "wire.h"

#include <algorithm>

namespace tarnch {
namespace {

// These flags sit above the channel (bits 0-2) and the kind (bits 3-4): channel 2,
// ReliableOrdered, with a length is 2 | 3 << 3 | 0x40 = 0x5A.
constexpr uint8_t kRecordPiece = 0x20;
constexpr uint8_t kRecordLength = 0x40;
constexpr uint8_t kRecordReserved = 0x80;

// Checks no bounds: the caller must have made sure that at + 2 bytes are there.
uint16_t Read16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
// Each byte is widened before its shift, as a top byte of 0x80 or more shifted by 24 would not fit
// a signed int.
uint32_t Read32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
         (uint32_t{b[at + 3]} << 24);
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Reads one record off the front of rest: false when it is malformed.
bool ReadRecord(std::span<const uint8_t>& rest, Record& out) {
  if (rest.size() < kRecordHeaderSize) return false;
  const uint8_t head = rest[0];
  if (head & kRecordReserved) return false;
  // DecodePacket reuses one Record for the whole packet, so a piece's fields must not linger into
  // a whole message after it.
  out = Record{};
  out.channel = head & 0x07;
  out.kind = static_cast<Kind>((head >> 3) & 0x03);
  out.messageSequence = Read16(rest, 1);
  size_t at = kRecordHeaderSize;
  std::optional<size_t> length;
  if (head & kRecordLength) {
    if (rest.size() < at + kLengthSize) return false;
    length = Read16(rest, at);
    at += kLengthSize;
  }
  if (head & kRecordPiece) {
    if (rest.size() < at + kPieceFieldsSize) return false;
    out.pieceIndex = Read16(rest, at);
    out.pieceLength = Read16(rest, at + 2);
    out.totalSize = Read32(rest, at + 4);
    at += kPieceFieldsSize;
  }
  // Without a length the record takes all that is left, so nothing can follow it.
  const size_t size = length.value_or(rest.size() - at);
  // The checks above keep at within rest.size(), so the subtraction cannot wrap.
  if (rest.size() - at < size) return false;
  // A view into the packet's bytes, not a copy: it is good only as long as they are.
  out.message = rest.subspan(at, size);
  rest = rest.subspan(at + size);
  if (!(head & kRecordPiece)) return size <= LongestMessage(out.kind);
  // This piece must be exactly its share of the message.
  const size_t pieceLength = out.pieceLength;
  // The zero test comes first because PieceCount divides by pieceLength. A total of 2500 in pieces
  // of 1000 makes 3 pieces, so indexes 0 to 2 pass.
  if (pieceLength == 0 || out.totalSize <= pieceLength || out.totalSize > LongestMessage(out.kind) ||
      PieceCount(out.totalSize, pieceLength) > 0xFFFF || out.pieceIndex >= PieceCount(out.totalSize, pieceLength)) {
    return false;
  }
  const size_t offset = size_t{out.pieceIndex} * pieceLength;
  // With those numbers, piece 2 starts at 2000 and must hold exactly min(1000, 500) = 500 bytes.
  return size == std::min(pieceLength, out.totalSize - offset);
}

}  // namespace

// Walks every record before reporting Packet, so a bad last record rejects the whole packet. Plain
// leaves out untouched; Malformed may leave it partly filled.
Decoded DecodePacket(std::span<const uint8_t> bytes, Packet& out) {
  if (bytes.empty() || bytes[0] != kMarker) return Decoded::Plain;
  if (bytes.size() < 2) return Decoded::Malformed;
  const uint8_t flags = bytes[1];
  if ((flags & ~(kFlagRecords | kFlagAcks)) != 0 || flags == 0) return Decoded::Malformed;
  out = Packet{};
  out.hasRecords = (flags & kFlagRecords) != 0;
  // One check of the full header length, at most 2 + 2 + 6 = 10 bytes, covers all the reads below.
  const size_t header = 2 + (out.hasRecords ? kSequenceSize : 0) + ((flags & kFlagAcks) ? kAcksSize : 0);
  if (bytes.size() < header) return Decoded::Malformed;
  size_t at = 2;
  if (out.hasRecords) {
    out.sequence = Read16(bytes, at);
    at += kSequenceSize;
  }
  if (flags & kFlagAcks) out.acks = Acks{Read16(bytes, at), Read32(bytes, at + 2)};
  out.records = bytes.subspan(header);
  if (!out.hasRecords) return out.records.empty() ? Decoded::Packet : Decoded::Malformed;
  if (out.records.empty()) return Decoded::Malformed;
  std::span<const uint8_t> rest = out.records;
  Record record;
  // Ends because each record read consumes at least its three header bytes.
  while (!rest.empty()) {
    if (!ReadRecord(rest, record)) return Decoded::Malformed;
  }
  return Decoded::Packet;
}

bool NextRecord(std::span<const uint8_t>& records, Record& out) {
  return !records.empty() && ReadRecord(records, out);
}

// With neither sequence nor acks the flags would be 0, which DecodePacket rejects.
void BeginPacket(std::vector<uint8_t>& out, std::optional<uint16_t> sequence, std::optional<Acks> acks) {
  out.clear();
  out.push_back(kMarker);
  out.push_back(static_cast<uint8_t>((sequence ? kFlagRecords : 0) | (acks ? kFlagAcks : 0)));
  if (sequence) Put16(out, *sequence);
  if (acks) {
    Put16(out, acks->latest);
    Put32(out, acks->bits);
  }
}

// Set last only on the final record: without a length, the reader would take any record after it
// as message bytes. A nonzero pieceLength is what marks a piece.
void AppendRecord(std::vector<uint8_t>& out, const Record& record, bool last) {
  const bool piece = record.pieceLength != 0;
  out.push_back(static_cast<uint8_t>((record.channel & 0x07) | (static_cast<uint8_t>(record.kind) << 3) |
                                     (piece ? kRecordPiece : 0) | (last ? 0 : kRecordLength)));
  Put16(out, record.messageSequence);
  if (!last) Put16(out, static_cast<uint16_t>(record.message.size()));
  if (piece) {
    Put16(out, record.pieceIndex);
    Put16(out, record.pieceLength);
    Put32(out, record.totalSize);
  }
  out.insert(out.end(), record.message.begin(), record.message.end());
}

// With latest 100, sequence 97 is 3 back and so bit 2. A newer sequence wraps to a large distance
// and gives false, as does one too old to be tracked; Acknowledgeable tells those two apart.
bool ReceivedPackets::Seen(uint16_t s) const {
  if (!any_) return false;
  const uint16_t back = SeqDistance(s, acks_.latest);
  if (back == 0) return true;
  if (back > 32) return false;
  return ((acks_.bits >> (back - 1)) & 1u) != 0;
}

bool ReceivedPackets::Acknowledgeable(uint16_t s) const {
  return !any_ || !SeqNewer(acks_.latest, s) || SeqDistance(s, acks_.latest) <= 32;
}

// With latest 100 and bit 0 set (99), recording 103 shifts by 3 and adds bit 2: bits 2 and 3 now
// stand for 100 and 99.
void ReceivedPackets::Record(uint16_t s) {
  if (!any_) {
    any_ = true;
    acks_ = Acks{s, 0};
    return;
  }
  if (SeqNewer(s, acks_.latest)) {
    const uint16_t d = SeqDistance(acks_.latest, s);
    // The old latest becomes bit d - 1; bits shifted past 32 are forgotten.
    uint32_t bits = d < 32 ? acks_.bits << d : 0;
    // At a distance of exactly 32 the old bits are gone, but the old latest still fits as bit 31.
    if (d <= 32) bits |= 1u << (d - 1);
    acks_ = Acks{s, bits};
    return;
  }
  const uint16_t back = SeqDistance(s, acks_.latest);
  // A repeat of the latest (0 back) has no bit, and beyond 32 the shift would be undefined.
  if (back >= 1 && back <= 32) acks_.bits |= 1u << (back - 1);
}

// Empty until the first Record, since a latest of 0 is itself a valid sequence; BeginPacket then
// leaves the ack field out.
std::optional<Acks> ReceivedPackets::Current() const {
  if (!any_) return std::nullopt;
  return acks_;
}

}  // namespace tarnch
