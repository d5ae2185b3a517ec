/*
 * Sends messages through the whole receiving path: a Build function writes the bytes, Take passes
 * them through TakeMessage as a given receiver, and a Read function turns the result into a view
 * or value. Several views point into the test's buffer, so they are checked before the next build
 * overwrites it. The refusal test leaves that path after its first message and edits the taken
 * message by hand, to show that the readers check type and size themselves.
 */
#include "protocol/message_read.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/byte_order.h"
#include "protocol/message_build.h"

namespace tarn {
namespace {

// Takes bytes as receiver would; fails the test when they are not taken.
TakenMessage Take(Receiver receiver, const uint8_t* bytes, uint32_t received) {
  // Zeroed, so that the caller gets defined values even when the message is refused.
  TakenMessage m{};
  // EXPECT and not ASSERT, as a fatal assertion cannot be used in a function that returns a value.
  // The test goes on after a refusal, and the caller's own check of the reader follows.
  EXPECT_TRUE(TakeMessage(receiver, bytes, received, &m));
  return m;
}

TEST(MessageRead, BuiltMessagesReadBackFieldByField) {
  uint8_t buf[400];
  const uint8_t guid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t password[64] = {'p', 'w', 0};

  uint32_t n = BuildEnumSessions(buf, sizeof buf, guid);
  EnumSessionsView e{};
  ASSERT_TRUE(ReadEnumSessions(Take(Receiver::ServerThread, buf, n), &e));
  EXPECT_EQ(std::memcmp(e.applicationGuid, guid, 16), 0);

  n = BuildJoinRequest(buf, sizeof buf, guid, password);
  JoinRequestView jr{};
  ASSERT_TRUE(ReadJoinRequest(Take(Receiver::ServerThread, buf, n), &jr));
  // The view points into the message: the GUID follows the 4-byte header and the password starts
  // at 4 + 16 = 20.
  EXPECT_EQ(jr.applicationGuid, buf + 4);
  EXPECT_EQ(jr.password, buf + 20);

  n = BuildJoinReply(buf, sizeof buf, 1, 0, 0x10004u);
  JoinReplyView reply{};
  ASSERT_TRUE(ReadJoinReply(Take(Receiver::JoinThread, buf, n), &reply));
  EXPECT_EQ(reply.status, 1);
  EXPECT_EQ(reply.reason, 0);
  EXPECT_EQ(reply.serverPlayerId, 0x10004u);

  n = BuildCreatePlayerReply(buf, sizeof buf, 1, 0xFFFFFFFFu);
  CreatePlayerReplyView cpr{};
  ASSERT_TRUE(ReadCreatePlayerReply(Take(Receiver::ClientThread, buf, n), &cpr));
  EXPECT_EQ(cpr.status, 1u);
  EXPECT_EQ(cpr.playerId, 0xFFFFFFFFu);

  // Each nonce has eight different bytes and the two share none, so swapped nonces or a wrong byte
  // order cannot pass.
  n = BuildHelloReply(buf, sizeof buf, 0x0102030405060708ull, 0xF1F2F3F4F5F6F7F8ull);
  HelloView hello{};
  ASSERT_TRUE(ReadHello(Take(Receiver::ClientThread, buf, n), &hello));
  // The version is not an argument of the builder, which must write it by itself.
  EXPECT_EQ(hello.version, kHelloVersion);
  EXPECT_EQ(hello.clientNonce, 0x0102030405060708ull);
  EXPECT_EQ(hello.hostNonce, 0xF1F2F3F4F5F6F7F8ull);

  struct U32Case {
    // The three builders share one signature, and ReadU32Field serves all three types, so one loop
    // covers them.
    uint32_t (*build)(uint8_t*, uint32_t, uint32_t);
    Receiver receiver;
  } const u32Cases[] = {
      {BuildDestroyPlayer, Receiver::ServerThread},
      {BuildDestroyPlayerReply, Receiver::ClientThread},
      {BuildLeaveSessionReply, Receiver::ClientThread},
  };
  for (const U32Case& c : u32Cases) {
    n = c.build(buf, sizeof buf, 0xA1B2C3D4u);
    uint32_t value = 0;
    ASSERT_TRUE(ReadU32Field(Take(c.receiver, buf, n), &value));
    EXPECT_EQ(value, 0xA1B2C3D4u);
  }
}

TEST(MessageRead, SessionInfoComesBackAsTheHostedRecord) {
  SessionDesc d{};
  d.size = 256;
  d.flags = 0x10u;
  d.maxPlayers = 4;
  d.currentPlayers = 2;
  for (int i = 0; i < 128; ++i) d.appData[i] = static_cast<uint8_t>(i);
  // Five bytes take in the terminating zero.
  std::memcpy(d.password, "open", 5);
  // The three ranges start at 0x10, 0x20 and 0x30 and do not overlap, so mixed-up fields would
  // show in the comparison.
  for (int i = 0; i < 16; ++i) {
    d.instanceGuid[i] = static_cast<uint8_t>(0x10 + i);
    d.applicationGuid[i] = static_cast<uint8_t>(0x20 + i);
    d.appData2[i] = static_cast<uint8_t>(0x30 + i);
  }
  // Exactly the 4-byte header and the 256 bytes of the record, with no room to spare.
  uint8_t buf[260];
  const uint32_t n = BuildSessionInfo(buf, sizeof buf, d);
  SessionDesc back;
  // Filled with a value other than zero, so that a byte the reader fails to write differs from the
  // zeroed parts of d.
  std::memset(&back, 0xEE, sizeof back);
  ASSERT_TRUE(ReadSessionInfo(Take(Receiver::EnumThread, buf, n), &back));
  EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0);
}

TEST(MessageRead, CreatePlayerDataIsFoundBySizeNotByLength) {
  PlayerDesc d{};
  std::strcpy(d.name, "Lin");
  const uint8_t data[10] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  d.playerData = data;
  d.playerDataSize = 10;
  uint8_t buf[200];
  const uint32_t n = BuildCreatePlayer(buf, sizeof buf, 3, d);
  // 144 fixed bytes and 10 of data.
  ASSERT_EQ(n, 154u);
  StoreU16(buf + 2, 144);  // the host does not read length
  StoreU32(buf + 136, 0xDEADBEEFu);  // nor the reference of the sender's process
  CreatePlayerView v{};
  ASSERT_TRUE(ReadCreatePlayer(Take(Receiver::ServerThread, buf, n), &v));
  EXPECT_EQ(v.sequence, 3u);
  EXPECT_STREQ(v.desc.name, "Lin");
  EXPECT_EQ(v.desc.playerDataSize, 10u);
  // The pointer is worked out from the message's own bytes; the value stored at offset 136 must
  // not come through.
  EXPECT_EQ(v.desc.playerData, buf + 144);

  // v still holds the pointer from the first read, so the reader has to set it to null itself when
  // there is no data.
  d.playerDataSize = 0;
  d.playerData = nullptr;
  const uint32_t m = BuildCreatePlayer(buf, sizeof buf, 4, d);
  ASSERT_TRUE(ReadCreatePlayer(Take(Receiver::ServerThread, buf, m), &v));
  EXPECT_EQ(v.desc.playerDataSize, 0u);
  EXPECT_EQ(v.desc.playerData, nullptr);
}

TEST(MessageRead, DataPayloadIsLengthMinusTwelveBytesAtOffsetEight) {
  const uint8_t payload[5] = {'h', 'e', 'l', 'l', 'o'};
  uint8_t buf[64];
  const uint32_t n = BuildData(buf, sizeof buf, payload, 5);
  DataView v{};
  // Bytes received beyond length are not payload.
  ASSERT_TRUE(ReadData(Take(Receiver::ClientThread, buf, n + 20), &v));
  // Five payload bytes end at offset 13, while length is 12 + 5 = 17, so length counts 4 bytes
  // more than the payload's end.
  EXPECT_EQ(v.payload, buf + 8);
  EXPECT_EQ(v.payloadSize, 5u);

  // The smallest length that is taken: 12 - 12 leaves no payload, and the pointer must then be
  // null and not buf + 8.
  StoreU16(buf + 2, 12);
  ASSERT_TRUE(ReadData(Take(Receiver::ServerThread, buf, 12), &v));
  EXPECT_EQ(v.payloadSize, 0u);
  EXPECT_EQ(v.payload, nullptr);
}

TEST(MessageRead, ReadersRefuseAnotherTypeOrTooFewBytes) {
  uint8_t buf[300] = {};
  const uint32_t n = BuildJoinReply(buf, sizeof buf, 1, 0, 0x10000u);
  // A genuine join reply of 12 bytes, which the readers below must refuse.
  TakenMessage m = Take(Receiver::JoinThread, buf, n);
  CreatePlayerReplyView cpr{};
  uint32_t value = 0;
  DataView data{};
  EXPECT_FALSE(ReadCreatePlayerReply(m, &cpr));
  EXPECT_FALSE(ReadU32Field(m, &value));
  EXPECT_FALSE(ReadData(m, &data));
  HelloView hello{};
  EXPECT_FALSE(ReadHello(m, &hello));
  uint64_t challenge = 0;
  EXPECT_FALSE(ReadChallenge(m, &challenge));
  FindEchoView echo{};
  EXPECT_FALSE(ReadFindEcho(m, &echo));
  FindView find{};
  EXPECT_FALSE(ReadFind(m, &find));

  // A header that claims a type but whose bytes end too soon.
  StoreU16(buf, MSG_CREATE_PLAYER);
  // Claims 50 bytes of data, so the message would need 144 + 50 = 194 bytes and the 150 set below
  // are too few.
  StoreU32(buf + 140, 50);
  // Set by hand because TakeMessage would refuse such a message before any reader saw it. The
  // counts that follow are each one byte short of the type's minimum, such as 259 for 260.
  m.header.type = MSG_CREATE_PLAYER;
  m.received = 150;
  CreatePlayerView cp{};
  EXPECT_FALSE(ReadCreatePlayer(m, &cp));
  m.header.type = MSG_SESSION_INFO;
  m.received = 259;
  SessionDesc d{};
  EXPECT_FALSE(ReadSessionInfo(m, &d));
  m.header.type = MSG_HELLO;
  m.received = 23;
  EXPECT_FALSE(ReadHello(m, &hello));
  m.header.type = MSG_CHALLENGE_REPLY;
  m.received = 11;
  EXPECT_FALSE(ReadChallenge(m, &challenge));
  m.header.type = MSG_FIND_ECHO;
  m.received = 27;
  EXPECT_FALSE(ReadFindEcho(m, &echo));
  m.header.type = MSG_FIND_CHALLENGE;
  m.received = 19;
  EXPECT_FALSE(ReadFind(m, &find));
  // The find's challenge is no challenge of the proof, nor the other way.
  m.received = 20;
  // 20 bytes are enough for either message, so only the type can cause these two refusals.
  EXPECT_FALSE(ReadChallenge(m, &challenge));
  m.header.type = MSG_CHALLENGE;
  EXPECT_FALSE(ReadFind(m, &find));
}

TEST(MessageRead, FindGivesTheValueAndTheClientsNonce) {
  uint8_t buf[20] = {};
  for (const uint16_t type : {MSG_FIND_REQUEST, MSG_FIND_CHALLENGE}) {
    const uint32_t n = BuildFind(buf, sizeof buf, type, 0x1122334455667788ull, 0x99AABBCCDDEEFF00ull);
    FindView find{};
    // The two types travel in opposite directions, so each needs its own receiver to be taken at
    // all.
    ASSERT_TRUE(ReadFind(Take(type == MSG_FIND_REQUEST ? Receiver::ServerThread : Receiver::EnumThread, buf, n),
                         &find));
    EXPECT_EQ(find.value, 0x1122334455667788ull);
    EXPECT_EQ(find.clientNonce, 0x99AABBCCDDEEFF00ull);
  }
}

TEST(MessageRead, FindEchoGivesTheValueAndTheApplication) {
  const uint8_t guid[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  // Just large enough for the header, the 8-byte value and the 16-byte GUID: 4 + 8 + 16 = 28.
  uint8_t buf[28] = {};
  const uint32_t n = BuildFindEcho(buf, sizeof buf, 0x1122334455667788ull, guid);
  FindEchoView echo{};
  ASSERT_TRUE(ReadFindEcho(Take(Receiver::ServerThread, buf, n), &echo));
  EXPECT_EQ(echo.value, 0x1122334455667788ull);
  EXPECT_EQ(std::memcmp(echo.applicationGuid, guid, 16), 0);
}

}  // namespace
}  // namespace tarn
