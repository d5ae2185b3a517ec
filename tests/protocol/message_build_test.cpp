/*
 * Checks the protocol's message builders byte by byte. A table pairs builder calls with the bytes
 * they must give, and BuildChecked runs a call in a guarded buffer and returns what was written.
 * One test takes the table through ample, exact and too little room; the others cover content that
 * depends on session flags and lengths close to the 16-bit limit. The messages start with a
 * little-endian 16-bit type and a 16-bit length that counts these four bytes too. A builder
 * returns the length written, or 0 when it refuses.
 */
#include "protocol/message_build.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "protocol/message_catalogue.h"

namespace tarn {
namespace {

using Bytes = std::vector<uint8_t>;
using Builder = std::function<uint32_t(uint8_t* out, uint32_t room)>;

// The sixteen bytes all differ, so a swapped or shifted byte shows in the comparison.
const uint8_t kGuid[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                           0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes Guid() { return Bytes(kGuid, kGuid + 16); }

// Builds into a buffer filled with 0xEE, so that a byte the builder leaves
// unwritten shows, and checks that nothing past the message changed.
Bytes BuildChecked(const Builder& build, uint32_t room = 70000) {
  // The 16 extra bytes lie beyond the room the builder is told of, so a small overrun lands in
  // them and is reported instead of hitting foreign memory.
  Bytes buffer(room + 16, 0xEE);
  const uint32_t n = build(buffer.data(), room);
  // The scan starts at n, so after a refusal, where n is 0, it covers the whole buffer: a builder
  // that refuses must not have written a partial message.
  for (size_t i = n; i < buffer.size(); ++i) {
    if (buffer[i] != 0xEE) {
      ADD_FAILURE() << "byte " << i << " past the message written";
      break;
    }
  }
  buffer.resize(n);
  return buffer;
}

// These have static storage because the lambdas in the table use them without a capture and run
// after BuildCases has returned. The same holds for payload below.
uint8_t g3Password[64];
uint8_t g64Password[64];

struct BuildCase {
  const char* what;
  Builder build;
  Bytes expected;
};

std::vector<BuildCase> BuildCases() {
  // "abc", its zero byte, then junk the request must not carry.
  std::memset(g3Password, 0x77, 64);
  std::memcpy(g3Password, "abc", 4);
  // 64 letters and no zero byte: a password may fill its field completely, and then no terminator
  // is sent.
  for (int i = 0; i < 64; ++i) g64Password[i] = static_cast<uint8_t>('A' + i % 26);
  static const uint8_t payload[3] = {0xC1, 0xC2, 0xC3};

  // The expected bytes are spelled out instead of being made with the store helpers, so a mistake
  // in byte order cannot cancel itself out. For example, 0x1ABCD must appear as CD AB 01 00.
  // Lengths can be checked by hand: a join request is 4 + 16 + 64 = 84, and data with three
  // payload bytes is 4 + 4 + 3 + 4 = 15.
  return {
      {"enum sessions", [](uint8_t* o, uint32_t r) { return BuildEnumSessions(o, r, kGuid); },
       Concat({{0x10, 0x10, 20, 0}, Guid()})},
      {"join request, three-character password",
       [](uint8_t* o, uint32_t r) { return BuildJoinRequest(o, r, kGuid, g3Password); },
       Concat({{0x20, 0x10, 84, 0}, Guid(), {'a', 'b', 'c', 0}, Bytes(60, 0)})},
      {"join request, 64-byte password without zero",
       [](uint8_t* o, uint32_t r) { return BuildJoinRequest(o, r, kGuid, g64Password); },
       Concat({{0x20, 0x10, 84, 0}, Guid(), Bytes(g64Password, g64Password + 64)})},
      {"join reply",
       [](uint8_t* o, uint32_t r) { return BuildJoinReply(o, r, 2, 3, 0xFFFFFFFFu); },
       {0x21, 0x10, 12, 0, 2, 0, 3, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"create player reply",
       [](uint8_t* o, uint32_t r) { return BuildCreatePlayerReply(o, r, 0, 0x10002u); },
       {0x31, 0x10, 12, 0, 0, 0, 0, 0, 0x02, 0x00, 0x01, 0x00}},
      {"destroy player", [](uint8_t* o, uint32_t r) { return BuildDestroyPlayer(o, r, 0x10001u); },
       {0x32, 0x10, 8, 0, 0x01, 0x00, 0x01, 0x00}},
      {"destroy player reply",
       [](uint8_t* o, uint32_t r) { return BuildDestroyPlayerReply(o, r, 1); },
       {0x33, 0x10, 8, 0, 1, 0, 0, 0}},
      {"leave session", [](uint8_t* o, uint32_t r) { return BuildLeaveSession(o, r); },
       {0x40, 0x10, 4, 0}},
      {"leave session reply",
       [](uint8_t* o, uint32_t r) { return BuildLeaveSessionReply(o, r, 1); },
       {0x41, 0x10, 8, 0, 1, 0, 0, 0}},
      {"player created", [](uint8_t* o, uint32_t r) { return BuildPlayerCreated(o, r, 0x10000u); },
       {0x50, 0x10, 8, 0, 0x00, 0x00, 0x01, 0x00}},
      {"player destroyed",
       [](uint8_t* o, uint32_t r) { return BuildPlayerDestroyed(o, r, 0x1ABCDu); },
       {0x51, 0x10, 8, 0, 0xCD, 0xAB, 0x01, 0x00}},
      {"session closed", [](uint8_t* o, uint32_t r) { return BuildSessionClosed(o, r); },
       {0x52, 0x10, 4, 0}},
      {"server silent", [](uint8_t* o, uint32_t r) { return BuildServerSilent(o, r, 30); },
       {0x53, 0x10, 8, 0, 30, 0, 0, 0}},
      {"hello, with room for the answer's nonce",
       [](uint8_t* o, uint32_t r) { return BuildHello(o, r, 0x0807060504030201ull); },
       {0x60, 0x10, 24, 0, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"hello reply, echoing the client's nonce",
       [](uint8_t* o, uint32_t r) {
         // The two nonces share no byte, so writing them in the wrong order would fail.
         return BuildHelloReply(o, r, 0x0807060504030201ull, 0x1817161514131211ull);
       },
       {0x61, 0x10, 24, 0, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8,
        0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18}},
      {"challenge",
       [](uint8_t* o, uint32_t r) { return BuildChallenge(o, r, MSG_CHALLENGE, 0x0807060504030201ull); },
       {0x62, 0x10, 12, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"challenge reply echoing the value",
       [](uint8_t* o, uint32_t r) {
         return BuildChallenge(o, r, MSG_CHALLENGE_REPLY, 0x0807060504030201ull);
       },
       {0x63, 0x10, 12, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"find request, with room for its challenge's value, then the nonce",
       [](uint8_t* o, uint32_t r) { return BuildFind(o, r, MSG_FIND_REQUEST, 0, 0x1817161514131211ull); },
       {0x64, 0x10, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18}},
      {"find challenge, the value and the nonce copied back",
       [](uint8_t* o, uint32_t r) {
         // The request already holds eight zero bytes where the value goes here, so both messages
         // are 20 bytes long.
         return BuildFind(o, r, MSG_FIND_CHALLENGE, 0x0807060504030201ull, 0x1817161514131211ull);
       },
       {0x65, 0x10, 20, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18}},
      {"find echo, the value and then the application",
       [](uint8_t* o, uint32_t r) { return BuildFindEcho(o, r, 0x0807060504030201ull, kGuid); },
       Concat({{0x66, 0x10, 28, 0, 1, 2, 3, 4, 5, 6, 7, 8}, Guid()})},
      {"data with its zero fields",
       [](uint8_t* o, uint32_t r) { return BuildData(o, r, payload, 3); },
       {0x80, 0x10, 15, 0, 0, 0, 0, 0, 0xC1, 0xC2, 0xC3, 0, 0, 0, 0}},
  };
}

TEST(MessageBuild, WritesEveryByteAsSpecifiedAndRefusesTooLittleRoom) {
  for (const BuildCase& c : BuildCases()) {
    EXPECT_EQ(BuildChecked(c.build), c.expected) << c.what;
    const uint32_t length = static_cast<uint32_t>(c.expected.size());
    EXPECT_EQ(BuildChecked(c.build, length), c.expected) << c.what << " in exact room";
    // One byte short must give nothing at all, not a cut-off message. The shortest entries are 4
    // bytes long, so length - 1 never wraps below zero.
    EXPECT_TRUE(BuildChecked(c.build, length - 1).empty()) << c.what << " in too little room";
    // Called directly, since BuildChecked always supplies a buffer.
    EXPECT_EQ(c.build(nullptr, 70000), 0u) << c.what << " without a buffer";
  }
}

SessionDesc HostedSession(uint32_t flags) {
  SessionDesc d;
  auto* raw = reinterpret_cast<uint8_t*>(&d);
  // Gives the first 256 bytes distinct values by offset, so a field copied from the wrong place
  // shows. The fields set below then overwrite their part of the pattern.
  for (uint32_t i = 0; i < sizeof d; ++i) raw[i] = static_cast<uint8_t>(i ^ 0x5A);
  d.size = 256;
  d.flags = flags;
  d.maxPlayers = 8;
  d.currentPlayers = 3;
  // Seven bytes include the terminator; the rest of the password field keeps the pattern.
  std::memcpy(d.password, "secret", 7);
  return d;
}

TEST(MessageBuild, SessionInfoHidesThePasswordOfAProtectedSession) {
  // Bit 0x8 decides, whatever other bits are set: it stands alone in the first value, among others
  // in the second, and is absent from the third.
  for (uint32_t flags : {0x00000008u, 0x80000009u, 0x0u}) {
    const SessionDesc d = HostedSession(flags);
    const Bytes m = BuildChecked(
        [&d](uint8_t* o, uint32_t r) { return BuildSessionInfo(o, r, d); });
    // 4 header bytes and a 256-byte description. The offsets below follow from the field sizes: 20
    // + 128 = 148, + 64 = 212, + 16 = 228, + 16 = 244, + 16 = 260.
    ASSERT_EQ(m.size(), 260u);
    EXPECT_EQ(LoadU16(m.data()), MSG_SESSION_INFO);
    EXPECT_EQ(LoadU16(m.data() + 2), 260u);
    EXPECT_EQ(LoadU32(m.data() + 4), 256u);
    EXPECT_EQ(LoadU32(m.data() + 8), flags);
    EXPECT_EQ(LoadU32(m.data() + 12), 8u);
    EXPECT_EQ(LoadU32(m.data() + 16), 3u);
    EXPECT_EQ(std::memcmp(m.data() + 20, d.appData, 128), 0);
    if ((flags & 0x8u) != 0) {
      // The field is zeroed, not left out, so the fields after it keep their offsets.
      EXPECT_EQ(Bytes(m.begin() + 148, m.begin() + 212), Bytes(64, 0)) << flags;
    } else {
      EXPECT_EQ(std::memcmp(m.data() + 148, d.password, 64), 0) << flags;
    }
    EXPECT_EQ(std::memcmp(m.data() + 212, d.instanceGuid, 16), 0);
    EXPECT_EQ(std::memcmp(m.data() + 228, d.applicationGuid, 16), 0);
    EXPECT_EQ(std::memcmp(m.data() + 244, d.appData2, 16), 0);
  }
}

TEST(MessageBuild, CreatePlayerCarriesNameSizeAndDataButNoReference) {
  PlayerDesc d{};
  std::strcpy(d.name, "Grace");
  const uint8_t data[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  d.playerData = data;
  d.playerDataSize = 10;
  const Bytes m = BuildChecked(
      [&d](uint8_t* o, uint32_t r) { return BuildCreatePlayer(o, r, 0x01020304u, d); });
  // 4 header + 4 id + 128 name + 4 zero + 4 size + 10 data = 154. The four zero bytes stand where
  // the description has its data pointer, an address that would mean nothing to the receiver.
  const Bytes expected = Concat({{0x30, 0x10, 154, 0, 0x04, 0x03, 0x02, 0x01},
                                 Bytes(d.name, d.name + 128),
                                 {0, 0, 0, 0, 10, 0, 0, 0},
                                 Bytes(data, data + 10)});
  EXPECT_EQ(m, expected);
}

TEST(MessageBuild, CreatePlayerRefusesDataThatTheLengthCannotHold) {
  // Longer than the 65392 bytes that one case claims, and the default room of 70000 is ample, so
  // that refusal can only come from the length limit.
  std::vector<uint8_t> data(65400, 0x42);
  PlayerDesc d{};
  d.playerData = data.data();
  // A length of 0 means refused. The fixed part takes 144 bytes, so 65391 bytes of data reach
  // exactly 65535, and one more no longer fits the 16-bit field. With 0xFFFFFFFF a 32-bit sum
  // would wrap to 143 and look small, so the size must be limited before it is added. A null
  // pointer is fine only with size 0.
  struct Case {
    uint32_t size;
    const void* ref;
    uint32_t length;
  } const cases[] = {
      {65391, data.data(), 65535}, {65392, data.data(), 0}, {0xFFFFFFFFu, data.data(), 0},
      {0, nullptr, 144},           {1, nullptr, 0},
  };
  for (const Case& c : cases) {
    d.playerDataSize = c.size;
    d.playerData = c.ref;
    const Bytes m = BuildChecked(
        [&d](uint8_t* o, uint32_t r) { return BuildCreatePlayer(o, r, 1, d); });
    EXPECT_EQ(m.size(), c.length) << c.size;
    if (!m.empty()) {
      EXPECT_EQ(LoadU16(m.data() + 2), c.length) << c.size;
    }
  }
}

TEST(MessageBuild, DataRefusesEmptyAndOverlongPayloads) {
  std::vector<uint8_t> payload(65524, 0x42);
  // The fixed part is 12 bytes: header, a zero field before the payload and one after it. Hence 1
  // gives 13 and 65523 gives 65535, while 65524 would need 65536 and is refused. Unlike a player's
  // data, an empty payload is refused too.
  struct Case {
    uint32_t n;
    const uint8_t* p;
    uint32_t length;
  } const cases[] = {
      {0, payload.data(), 0},
      {1, payload.data(), 13},
      {65523, payload.data(), 65535},
      {65524, payload.data(), 0},
      {5, nullptr, 0},
  };
  for (const Case& c : cases) {
    const Bytes m = BuildChecked([&c](uint8_t* o, uint32_t r) { return BuildData(o, r, c.p, c.n); });
    ASSERT_EQ(m.size(), c.length) << c.n;
    if (m.empty()) continue;
    EXPECT_EQ(LoadU16(m.data() + 2), c.length);
    EXPECT_EQ(LoadU32(m.data() + 4), 0u);
    // The trailing zero field directly follows the payload without padding, so for n = 1 it starts
    // at the odd offset 9.
    EXPECT_EQ(LoadU32(m.data() + 8 + c.n), 0u);
  }
}

}  // namespace
}  // namespace tarn
