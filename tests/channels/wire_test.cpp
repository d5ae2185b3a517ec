// The channel header and its records, and the sequence and ack arithmetic,
// across the wrap.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "wire.h"

namespace tarnch {
namespace {

// The arithmetic is modulo 65536: a is newer than b when the steps forward from b to a number 1 to
// 32767. From 65530 to 5 is 5 - 65530 + 65536 = 11 steps, so 5 is newer; the other way round is
// 65525 steps, so 65530 is not. At exactly half the range, 32768, the answer is false, and so it
// is for equal numbers.
TEST(ChannelSequence, NewerAndDistanceHoldAcrossTheWrap) {
  struct Case {
    uint16_t a, b;
    bool newer;
    uint16_t distanceFromBToA;
  };
  const Case cases[] = {
      {1, 0, true, 1},          {0, 1, false, 65535},   {0, 65535, true, 1},
      {5, 65530, true, 11},     {65530, 5, false, 65525}, {32767, 0, true, 32767},
      {32768, 0, false, 32768}, {7, 7, false, 0},       {100, 65500, true, 136},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SeqNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
    // The arguments swap places here: SeqDistance takes the start first and counts forward to the
    // second, while SeqNewer takes the candidate first.
    EXPECT_EQ(SeqDistance(c.b, c.a), c.distanceFromBToA) << c.a << " vs " << c.b;
  }
}

// Bit n of bits stands for the packet n + 1 before latest. After 65533, 65535 and 1, latest is 1;
// 65535 lies 2 back and sets bit 1, 65533 lies 4 back and sets bit 3, which gives 0b1010. A newer
// packet shifts the window, a late one fills its own bit, and a packet more than 32 back has no
// bit.
TEST(ChannelAcks, LatestAndBitsFollowARunAcrossTheWrap) {
  struct Case {
    const char* name;
    std::vector<uint16_t> received;
    uint16_t latest;
    uint32_t bits;
  };
  const Case cases[] = {
      {"one packet", {65534}, 65534, 0},
      {"in order across the wrap", {65534, 65535, 0, 1}, 1, 0b111},
      {"a gap across the wrap", {65533, 65535, 1}, 1, 0b1010},
      {"late arrival fills its bit", {65535, 2, 0}, 2, 0b110},
      {"an older duplicate changes nothing", {65535, 0, 65535}, 0, 0b1},
      {"the 32nd before is the last bit", {65500, 65532}, 65532, 1u << 31},
      {"a jump past 32 forgets the rest", {65500, 65501, 0}, 0, 0},
      {"too old to acknowledge", {10, 65000}, 10, 0},
  };
  for (const Case& c : cases) {
    ReceivedPackets r;
    for (uint16_t s : c.received) r.Record(s);
    ASSERT_TRUE(r.Current()) << c.name;
    EXPECT_EQ(r.Current()->latest, c.latest) << c.name;
    EXPECT_EQ(r.Current()->bits, c.bits) << c.name;
    for (uint16_t s : c.received) {
      // Packets that have left the window are skipped: in the jump case 65500 and 65501 lie 36 and
      // 35 before 0, beyond the 32 bits.
      if (r.Acknowledgeable(s) && SeqDistance(s, c.latest) <= 32) {
        EXPECT_TRUE(r.Seen(s)) << c.name << " " << s;
      }
    }
  }
}

TEST(ChannelAcks, NothingReceivedGivesNoAcks) {
  ReceivedPackets r;
  EXPECT_FALSE(r.Current());
  // 0 is a sequence that a packet can carry, so an empty record must not report it as seen just
  // because a number starts out as 0.
  EXPECT_FALSE(r.Seen(0));
}

// Reads every record of a decoded packet.
std::vector<Record> RecordsOf(const Packet& packet) {
  std::vector<Record> out;
  // NextRecord moves rest forward past the record it reads; working on this copy leaves
  // packet.records as it was. The messages in the result are views, so the bytes behind them must
  // outlive it.
  std::span<const uint8_t> rest = packet.records;
  Record r;
  while (NextRecord(rest, r)) out.push_back(r);
  return out;
}

TEST(ChannelHeader, EncodesAndDecodesEveryField) {
  const uint8_t first[] = {9, 8, 7};
  const std::vector<uint8_t> whole(2500, 0x33);
  Record a;
  a.channel = 7;
  a.kind = Kind::ReliableOrdered;
  a.messageSequence = 0xFFFE;
  a.message = first;
  Record piece;
  piece.channel = 2;
  piece.kind = Kind::Sequenced;
  piece.messageSequence = 0x0102;
  // Piece 2 of a 2500-byte message cut at 1000 starts at 2 * 1000 = 2000 and holds the remaining
  // 500 bytes.
  piece.pieceIndex = 2;
  piece.pieceLength = 1000;
  piece.totalSize = 2500;
  piece.message = std::span<const uint8_t>(whole).subspan(2000);
  Record last;
  last.kind = Kind::Unreliable;
  last.messageSequence = 5;
  last.message = first;
  std::vector<uint8_t> bytes;
  BeginPacket(bytes, uint16_t{0xBEEF}, Acks{0x1234, 0x80000001u});
  AppendRecord(bytes, a, false);
  AppendRecord(bytes, piece, false);
  // The last argument marks the final record of the packet, which leaves out its length and runs
  // to the end. A further record appended after it would be read as part of its message.
  AppendRecord(bytes, last, true);
  // The marker 0xA1 comes first, then the flags: 0x01 for a sequence and 0x02 for acks, here both.
  // Numbers are little-endian, so 0xBEEF becomes EF BE. In a record's first byte, 0x40 says that a
  // length follows and 0x20 that piece fields follow.
  std::vector<uint8_t> expected = {0xA1, 0x03, 0xEF, 0xBE, 0x34, 0x12, 0x01, 0x00, 0x00, 0x80,
                                   // channel 7, kind 3, a length: 0x40 | 3 << 3 | 7
                                   0x5F, 0xFE, 0xFF, 3, 0, 9, 8, 7,
                                   // channel 2, kind 1, a piece with a length
                                   0x6A, 0x02, 0x01, 0xF4, 0x01, 2, 0, 0xE8, 0x03, 0xC4, 0x09, 0, 0};
  expected.insert(expected.end(), 500, 0x33);
  // the last record runs to the end
  expected.insert(expected.end(), {0x00, 5, 0, 9, 8, 7});
  EXPECT_EQ(bytes, expected);
  Packet q;
  ASSERT_EQ(DecodePacket(bytes, q), Decoded::Packet);
  EXPECT_TRUE(q.hasRecords);
  EXPECT_EQ(q.sequence, 0xBEEF);
  ASSERT_TRUE(q.acks);
  EXPECT_EQ(q.acks->latest, 0x1234);
  EXPECT_EQ(q.acks->bits, 0x80000001u);
  const std::vector<Record> records = RecordsOf(q);
  ASSERT_EQ(records.size(), 3u);
  const Record* want[] = {&a, &piece, &last};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].channel, want[i]->channel) << i;
    EXPECT_EQ(records[i].kind, want[i]->kind) << i;
    EXPECT_EQ(records[i].messageSequence, want[i]->messageSequence) << i;
    // RecordsOf reads into one reused Record, so piece fields left over from the second record
    // would show up in the third.
    EXPECT_EQ(records[i].pieceIndex, want[i]->pieceIndex) << i;
    EXPECT_EQ(records[i].pieceLength, want[i]->pieceLength) << i;
    EXPECT_EQ(records[i].totalSize, want[i]->totalSize) << i;
    EXPECT_TRUE(std::equal(records[i].message.begin(), records[i].message.end(), want[i]->message.begin(),
                           want[i]->message.end())) << i;
  }
  // A lone message costs kPacketOverhead, no more than the one-message
  // layout's 14 bytes; each further one kRecordHeaderSize + kLengthSize.
  BeginPacket(bytes, uint16_t{1}, Acks{});
  // The size below holds only if BeginPacket starts the buffer afresh: 10 bytes of packet header,
  // 3 of record header and the 3 message bytes.
  AppendRecord(bytes, a, true);
  EXPECT_EQ(bytes.size(), kPacketOverhead + sizeof first);
  EXPECT_LE(kPacketOverhead, 14u);
  EXPECT_EQ(RecordSize(a, false), kRecordHeaderSize + kLengthSize + sizeof first);
}

// Plain means that the bytes are empty or do not start with 0xA1; once the marker is there, any
// fault in what follows gives Malformed.
TEST(ChannelHeader, PlainDataAndMalformedHeadersAreTold) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    Decoded expected;
  };
  const std::vector<uint8_t> ackOnly = {0xA1, 0x02, 5, 0, 1, 0, 0, 0};
  std::vector<uint8_t> ackOnlyLonger = ackOnly;
  ackOnlyLonger.push_back(0);
  // DecodePacket checks the records up front, so one bad record after a good one refuses the whole
  // packet. The final record may still carry a length, as in the case without acks.
  const Case cases[] = {
      {"empty", {}, Decoded::Plain},
      {"another first byte", {0x41, 0x02, 0, 0, 0, 0, 0, 0}, Decoded::Plain},
      {"the marker alone", {0xA1}, Decoded::Malformed},
      {"no flag at all", {0xA1, 0x00}, Decoded::Malformed},
      {"an unknown flag", {0xA1, 0x06, 0, 0, 0, 0, 0, 0}, Decoded::Malformed},
      {"acks cut short", {0xA1, 0x02, 0, 0, 0, 0, 0}, Decoded::Malformed},
      {"acks only", ackOnly, Decoded::Packet},
      {"acks only with bytes after", ackOnlyLonger, Decoded::Malformed},
      {"a sequence and no record", {0xA1, 0x01, 0, 0}, Decoded::Malformed},
      {"a record cut short", {0xA1, 0x01, 0, 0, 0x00, 0}, Decoded::Malformed},
      {"the reserved record bit", {0xA1, 0x01, 0, 0, 0x80, 0, 0}, Decoded::Malformed},
      {"a length cut short", {0xA1, 0x01, 0, 0, 0x40, 0, 0, 1}, Decoded::Malformed},
      {"a length past the end", {0xA1, 0x01, 0, 0, 0x40, 0, 0, 2, 0, 7}, Decoded::Malformed},
      {"a bad record after a good one", {0xA1, 0x01, 0, 0, 0x40, 0, 0, 1, 0, 7, 0x80, 0, 0}, Decoded::Malformed},
      {"an empty message", {0xA1, 0x01, 0, 0, 0x1F, 0, 0}, Decoded::Packet},
      {"two records, the last to the end", {0xA1, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 1, 0, 7, 0x07, 1, 0, 8, 9},
       Decoded::Packet},
      {"records without acks", {0xA1, 0x01, 0, 0, 0x40, 0, 0, 0, 0, 0x47, 1, 0, 0, 0}, Decoded::Packet},
  };
  for (const Case& c : cases) {
    Packet p;
    EXPECT_EQ(DecodePacket(c.bytes, p), c.expected) << c.name;
  }
}

// A packet of one piece record: kind, index, piece length L, whole size,
// piece bytes.
std::vector<uint8_t> PieceBytes(uint8_t kind, uint16_t index, uint16_t length, uint32_t total, size_t bytes) {
  // The record has the piece bit but no length bit, so the piece is whatever follows the fields.
  // That lets bytes disagree with length and total, which the refused cases need.
  std::vector<uint8_t> b = {0xA1, 0x01, 0, 0, static_cast<uint8_t>(0x20 | (kind << 3) | 1), 0, 0};
  for (uint32_t v : {uint32_t{index}, uint32_t{length}}) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(total >> (8 * i)));
  b.resize(b.size() + bytes, 0x5A);
  return b;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

TEST(ChannelHeader, APieceMustBeExactlyItsShareOfTheMessage) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    Decoded expected;
  };
  // With 2500 bytes cut at 1000 there are three pieces, and the last must hold exactly 500. At 1
  // MiB cut at 1200 the last index is 873, with 1048576 - 1047600 = 976 bytes. Cut at 16, the same
  // size needs 65536 pieces, one too many. The case above 1 MiB uses a length of 60000 to keep the
  // count at 18, so that the size alone refuses it. The cut case keeps 13 of the 15 header bytes
  // and so loses half of the total size.
  const Case cases[] = {
      {"the first of three", PieceBytes(3, 0, 1000, 2500, 1000), Decoded::Packet},
      {"the last, shorter", PieceBytes(3, 2, 1000, 2500, 500), Decoded::Packet},
      {"reliable unordered", PieceBytes(2, 1, 1000, 2500, 1000), Decoded::Packet},
      {"unreliable", PieceBytes(0, 0, 1000, 2500, 1000), Decoded::Packet},
      {"sequenced", PieceBytes(1, 2, 1000, 2500, 500), Decoded::Packet},
      {"the largest message", PieceBytes(3, 873, 1200, 1u << 20, (1u << 20) - 873 * 1200), Decoded::Packet},
      {"the largest unreliable message", PieceBytes(0, 54, 1200, kMaxMessage, kMaxMessage - 54 * 1200),
       Decoded::Packet},
      {"an unreliable message above its limit", PieceBytes(0, 0, 1200, kMaxMessage + 1, 1200), Decoded::Malformed},
      {"an index past the last", PieceBytes(3, 3, 1000, 2500, 0), Decoded::Malformed},
      {"a piece too short", PieceBytes(3, 0, 1000, 2500, 999), Decoded::Malformed},
      {"a last piece too long", PieceBytes(3, 2, 1000, 2500, 1000), Decoded::Malformed},
      {"a length of 0", PieceBytes(3, 0, 0, 2500, 0), Decoded::Malformed},
      {"a message no longer than a piece", PieceBytes(3, 0, 1000, 1000, 1000), Decoded::Malformed},
      {"a message above 1 MiB", PieceBytes(3, 0, 60000, (1u << 20) + 1, 60000), Decoded::Malformed},
      {"more than 65535 pieces", PieceBytes(3, 0, 16, 1u << 20, 16), Decoded::Malformed},
      {"the piece fields cut short", Cut(PieceBytes(3, 0, 1000, 2500, 0), 13), Decoded::Malformed},
  };
  for (const Case& c : cases) {
    Packet p;
    EXPECT_EQ(DecodePacket(c.bytes, p), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tarnch
