// The channel header and the sequence and ack arithmetic, across the wrap.
#include <gtest/gtest.h>

#include <vector>

#include "wire.h"

namespace tarnch {
namespace {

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
    EXPECT_EQ(SeqDistance(c.b, c.a), c.distanceFromBToA) << c.a << " vs " << c.b;
  }
}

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
      if (r.Acknowledgeable(s) && SeqDistance(s, c.latest) <= 32) {
        EXPECT_TRUE(r.Seen(s)) << c.name << " " << s;
      }
    }
  }
}

TEST(ChannelAcks, NothingReceivedGivesNoAcks) {
  ReceivedPackets r;
  EXPECT_FALSE(r.Current());
  EXPECT_FALSE(r.Seen(0));
}

TEST(ChannelHeader, EncodesAndDecodesEveryField) {
  const uint8_t body[] = {9, 8, 7};
  Packet p;
  p.sequence = 0xBEEF;
  p.acks = Acks{0x1234, 0x80000001u};
  p.hasMessage = true;
  p.channel = 7;
  p.kind = Kind::ReliableOrdered;
  p.messageSequence = 0xFFFE;
  p.message = body;
  std::vector<uint8_t> bytes;
  EncodePacket(p, bytes);
  const std::vector<uint8_t> expected = {0xA1, 0x03, 0xEF, 0xBE, 0x34, 0x12, 0x01, 0x00,
                                         0x00, 0x80, 7,    3,    0xFE, 0xFF, 9,    8, 7};
  EXPECT_EQ(bytes, expected);
  Packet q;
  ASSERT_EQ(DecodePacket(bytes, q), Decoded::Packet);
  EXPECT_EQ(q.sequence, 0xBEEF);
  ASSERT_TRUE(q.acks);
  EXPECT_EQ(q.acks->latest, 0x1234);
  EXPECT_EQ(q.acks->bits, 0x80000001u);
  EXPECT_EQ(q.channel, 7);
  EXPECT_EQ(q.kind, Kind::ReliableOrdered);
  EXPECT_EQ(q.messageSequence, 0xFFFE);
  EXPECT_EQ(std::vector<uint8_t>(q.message.begin(), q.message.end()), std::vector<uint8_t>({9, 8, 7}));
}

TEST(ChannelHeader, PlainDataAndMalformedHeadersAreTold) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    Decoded expected;
  };
  const std::vector<uint8_t> ackOnly = {0xA1, 0x02, 0, 0, 5, 0, 1, 0, 0, 0};
  std::vector<uint8_t> ackOnlyLonger = ackOnly;
  ackOnlyLonger.push_back(0);
  const Case cases[] = {
      {"empty", {}, Decoded::Plain},
      {"another first byte", {0x41, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}, Decoded::Plain},
      {"a header cut short", {0xA1, 0x02, 0, 0, 0, 0, 0, 0, 0}, Decoded::Malformed},
      {"an unknown flag", {0xA1, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0}, Decoded::Malformed},
      {"acks only", ackOnly, Decoded::Packet},
      {"acks only with bytes after", ackOnlyLonger, Decoded::Malformed},
      {"a message block cut short", {0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Decoded::Malformed},
      {"channel 8", {0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0}, Decoded::Malformed},
      {"kind 4", {0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0}, Decoded::Malformed},
      {"an empty message", {0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 7, 3, 0, 0}, Decoded::Packet},
  };
  for (const Case& c : cases) {
    Packet p;
    EXPECT_EQ(DecodePacket(c.bytes, p), c.expected) << c.name;
  }
}

// A piece packet: kind, index, piece length L, whole size, piece bytes.
std::vector<uint8_t> PieceBytes(uint8_t kind, uint16_t index, uint16_t length, uint32_t total, size_t bytes) {
  std::vector<uint8_t> b = {0xA1, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 1, kind, 0, 0};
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
  const Case cases[] = {
      {"the first of three", PieceBytes(3, 0, 1000, 2500, 1000), Decoded::Packet},
      {"the last, shorter", PieceBytes(3, 2, 1000, 2500, 500), Decoded::Packet},
      {"reliable unordered", PieceBytes(2, 1, 1000, 2500, 1000), Decoded::Packet},
      {"the largest message", PieceBytes(3, 873, 1200, 1u << 20, (1u << 20) - 873 * 1200), Decoded::Packet},
      {"an unreliable kind", PieceBytes(0, 0, 1000, 2500, 1000), Decoded::Malformed},
      {"a sequenced kind", PieceBytes(1, 0, 1000, 2500, 1000), Decoded::Malformed},
      {"an index past the last", PieceBytes(3, 3, 1000, 2500, 0), Decoded::Malformed},
      {"a piece too short", PieceBytes(3, 0, 1000, 2500, 999), Decoded::Malformed},
      {"a last piece too long", PieceBytes(3, 2, 1000, 2500, 1000), Decoded::Malformed},
      {"a length of 0", PieceBytes(3, 0, 0, 2500, 0), Decoded::Malformed},
      {"a message no longer than a piece", PieceBytes(3, 0, 1000, 1000, 1000), Decoded::Malformed},
      {"a message above 1 MiB", PieceBytes(3, 0, 60000, (1u << 20) + 1, 60000), Decoded::Malformed},
      {"more than 65535 pieces", PieceBytes(3, 0, 16, 1u << 20, 16), Decoded::Malformed},
      {"the piece fields cut short", Cut(PieceBytes(3, 0, 1000, 2500, 0), 20), Decoded::Malformed},
      {"a piece flag without a message", {0xA1, 0x06, 0, 0, 0, 0, 0, 0, 0, 0}, Decoded::Malformed},
  };
  for (const Case& c : cases) {
    Packet p;
    EXPECT_EQ(DecodePacket(c.bytes, p), c.expected) << c.name;
  }
  // What the sender writes, the receiver reads back.
  const std::vector<uint8_t> whole(2500, 7);
  Packet p;
  p.hasMessage = true;
  p.kind = Kind::ReliableOrdered;
  p.pieceIndex = 2;
  p.pieceLength = 1000;
  p.totalSize = 2500;
  p.message = std::span<const uint8_t>(whole).subspan(2000);
  std::vector<uint8_t> bytes;
  EncodePacket(p, bytes);
  Packet q;
  ASSERT_EQ(DecodePacket(bytes, q), Decoded::Packet);
  EXPECT_EQ(q.pieceIndex, 2);
  EXPECT_EQ(q.pieceLength, 1000);
  EXPECT_EQ(q.totalSize, 2500u);
  EXPECT_EQ(q.message.size(), 500u);
}

}  // namespace
}  // namespace tarnch
