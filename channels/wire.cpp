// Reading and writing the channel header, and the receiver's ack field.
#include "wire.h"

#include <algorithm>

namespace tarnch {
namespace {

uint16_t Read16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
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

}  // namespace

Decoded DecodePacket(std::span<const uint8_t> bytes, Packet& out) {
  if (bytes.empty() || bytes[0] != kMarker) return Decoded::Plain;
  if (bytes.size() < kHeaderSize) return Decoded::Malformed;
  const uint8_t flags = bytes[1];
  if ((flags & ~(kFlagMessage | kFlagAcks | kFlagPiece)) != 0) return Decoded::Malformed;
  if ((flags & kFlagPiece) && !(flags & kFlagMessage)) return Decoded::Malformed;
  out = Packet{};
  out.sequence = Read16(bytes, 2);
  if (flags & kFlagAcks) out.acks = Acks{Read16(bytes, 4), Read32(bytes, 6)};
  out.hasMessage = (flags & kFlagMessage) != 0;
  if (!out.hasMessage) return bytes.size() == kHeaderSize ? Decoded::Packet : Decoded::Malformed;
  if (bytes.size() < kPacketOverhead) return Decoded::Malformed;
  if (bytes[10] >= kChannels || bytes[11] >= kKinds) return Decoded::Malformed;
  out.channel = bytes[10];
  out.kind = static_cast<Kind>(bytes[11]);
  out.messageSequence = Read16(bytes, 12);
  out.message = bytes.subspan(kPacketOverhead);
  if (!(flags & kFlagPiece)) return Decoded::Packet;
  if (!IsReliable(out.kind) || bytes.size() < kPacketOverhead + kPieceHeaderSize) return Decoded::Malformed;
  out.pieceIndex = Read16(bytes, 14);
  out.pieceLength = Read16(bytes, 16);
  out.totalSize = Read32(bytes, 18);
  out.message = bytes.subspan(kPacketOverhead + kPieceHeaderSize);
  // This piece must be exactly its share of the message.
  const size_t length = out.pieceLength;
  if (length == 0 || out.totalSize <= length || out.totalSize > kMaxSplitMessage ||
      PieceCount(out.totalSize, length) > 0xFFFF || out.pieceIndex >= PieceCount(out.totalSize, length)) {
    return Decoded::Malformed;
  }
  const size_t offset = size_t{out.pieceIndex} * length;
  if (out.message.size() != std::min(length, out.totalSize - offset)) return Decoded::Malformed;
  return Decoded::Packet;
}

void EncodePacket(const Packet& packet, std::vector<uint8_t>& out) {
  out.clear();
  out.push_back(kMarker);
  out.push_back(static_cast<uint8_t>((packet.hasMessage ? kFlagMessage : 0) |
                                     (packet.acks ? kFlagAcks : 0) |
                                     (packet.pieceLength != 0 ? kFlagPiece : 0)));
  Put16(out, packet.hasMessage ? packet.sequence : 0);
  Put16(out, packet.acks ? packet.acks->latest : 0);
  Put32(out, packet.acks ? packet.acks->bits : 0);
  if (!packet.hasMessage) return;
  out.push_back(packet.channel);
  out.push_back(static_cast<uint8_t>(packet.kind));
  Put16(out, packet.messageSequence);
  if (packet.pieceLength != 0) {
    Put16(out, packet.pieceIndex);
    Put16(out, packet.pieceLength);
    Put32(out, packet.totalSize);
  }
  out.insert(out.end(), packet.message.begin(), packet.message.end());
}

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
    if (d <= 32) bits |= 1u << (d - 1);
    acks_ = Acks{s, bits};
    return;
  }
  const uint16_t back = SeqDistance(s, acks_.latest);
  if (back >= 1 && back <= 32) acks_.bits |= 1u << (back - 1);
}

std::optional<Acks> ReceivedPackets::Current() const {
  if (!any_) return std::nullopt;
  return acks_;
}

}  // namespace tarnch
