/*
 * Checks which receiver threads TakeMessage lets take a message, and pins the catalogue's table
 * entry by entry. Each row of TakeCases pairs received bytes, built by Msg, with a mask of the
 * receivers that must take them. The first test offers every row to all four receivers, so
 * refusals are checked as closely as acceptances. The second compares the table with literal
 * numbers, names and minimum lengths in the table's own order, so a new message type needs a row
 * there at the same position.
 */
#include "protocol/message_catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/byte_order.h"

namespace tarn {
namespace {

// One bit per receiver, so a case can name several takers at once; zero means that all of them
// must refuse.
constexpr uint8_t kNone = 0;
constexpr uint8_t kEnum = ReceiverBit(Receiver::EnumThread);
constexpr uint8_t kJoin = ReceiverBit(Receiver::JoinThread);
constexpr uint8_t kServer = ReceiverBit(Receiver::ServerThread);
constexpr uint8_t kClient = ReceiverBit(Receiver::ClientThread);

// received bytes, zero apart from the header and one optional u32 field.
std::vector<uint8_t> Msg(uint16_t type, uint16_t length, uint32_t received,
                         uint32_t fieldOffset = 0, uint32_t fieldValue = 0) {
  // The slack keeps the stores below inside the vector even when a field ends up to 8 bytes past
  // received. The resize at the end takes it out of the size but not out of the allocation, which
  // is why the test copies the bytes before offering them.
  std::vector<uint8_t> m(received + 8, 0);  // slack that no test may read
  if (received >= 2) StoreU16(m.data(), type);
  // With 3 bytes received the type is written but the length is not, so the third byte stays zero.
  if (received >= 4) StoreU16(m.data() + 2, length);
  // Offset 0 can stand for no field because the type lies there. Nothing checks the offset against
  // received, so offset + 4 must stay within received + 8.
  if (fieldOffset != 0) StoreU32(m.data() + fieldOffset, fieldValue);
  m.resize(received);
  return m;
}

struct TakeCase {
  const char* what;
  std::vector<uint8_t> bytes;
  // Mask of ReceiverBit values; a receiver whose bit is missing must refuse the bytes.
  uint8_t takenBy;
};

// Rows marked "length not read" carry a wrong length and are still taken, since only the received
// count matters for them. Session info is stricter: its length must be exactly 260, though more
// bytes may arrive, so 260 in 300 received is taken and 261 in 261 is not.
std::vector<TakeCase> TakeCases() {
  // The create player rows put the data size at offset 140 and the data after 144 bytes, so a size
  // of 10 needs 154 received and 150 is refused. The two huge sizes guard that sum against 32-bit
  // overflow: 0xFFFFFF70 + 144 wraps to 0 and 0xFFFFFFF0 + 144 wraps to 128, and both would seem
  // to fit in 200 bytes.
  return {
      {"nothing received", Msg(MSG_LEAVE_SESSION, 4, 0), kNone},
      {"header cut short", Msg(MSG_LEAVE_SESSION, 4, 3), kNone},
      {"enum sessions, length not read", Msg(MSG_ENUM_SESSIONS, 0, 20), kServer},
      {"enum sessions short", Msg(MSG_ENUM_SESSIONS, 20, 19), kNone},
      {"session info", Msg(MSG_SESSION_INFO, 260, 260), kEnum},
      {"session info with trailing bytes", Msg(MSG_SESSION_INFO, 260, 300), kEnum},
      {"session info length 259", Msg(MSG_SESSION_INFO, 259, 260), kNone},
      {"session info length 261", Msg(MSG_SESSION_INFO, 261, 261), kNone},
      {"session info cut short", Msg(MSG_SESSION_INFO, 260, 259), kNone},
      {"join request, length not read", Msg(MSG_JOIN_REQUEST, 1, 84), kServer},
      {"join request short", Msg(MSG_JOIN_REQUEST, 84, 83), kNone},
      {"join reply", Msg(MSG_JOIN_REPLY, 12, 12), kJoin},
      {"join reply length 16", Msg(MSG_JOIN_REPLY, 16, 16), kNone},
      {"join reply with bytes beyond length", Msg(MSG_JOIN_REPLY, 12, 16), kJoin},
      {"join reply cut short", Msg(MSG_JOIN_REPLY, 12, 11), kNone},
      {"create player, data in full", Msg(MSG_CREATE_PLAYER, 144, 154, 140, 10), kServer},
      {"create player, data cut short", Msg(MSG_CREATE_PLAYER, 144, 150, 140, 10), kNone},
      {"create player without data", Msg(MSG_CREATE_PLAYER, 144, 144, 140, 0), kServer},
      {"create player short", Msg(MSG_CREATE_PLAYER, 144, 143), kNone},
      {"create player data size near 2^32",
       Msg(MSG_CREATE_PLAYER, 144, 200, 140, 0xFFFFFFF0u), kNone},
      {"create player data size wrapping to 0 in 32 bits",
       Msg(MSG_CREATE_PLAYER, 144, 200, 140, 0xFFFFFF70u), kNone},
      {"create player reply", Msg(MSG_CREATE_PLAYER_REPLY, 12, 12), kClient},
      {"create player reply short", Msg(MSG_CREATE_PLAYER_REPLY, 12, 11), kNone},
      {"destroy player", Msg(MSG_DESTROY_PLAYER, 8, 8), kServer},
      {"destroy player short", Msg(MSG_DESTROY_PLAYER, 8, 7), kNone},
      {"destroy player reply", Msg(MSG_DESTROY_PLAYER_REPLY, 8, 8), kClient},
      {"leave session", Msg(MSG_LEAVE_SESSION, 4, 4), kServer},
      {"leave session reply", Msg(MSG_LEAVE_SESSION_REPLY, 8, 8), kClient},
      {"leave session reply short", Msg(MSG_LEAVE_SESSION_REPLY, 8, 7), kNone},
      {"player created is for the application", Msg(MSG_PLAYER_CREATED, 8, 8), kNone},
      {"player destroyed is for the application", Msg(MSG_PLAYER_DESTROYED, 8, 8), kNone},
      {"server silent is for the application", Msg(MSG_SERVER_SILENT, 8, 8), kNone},
      {"session closed", Msg(MSG_SESSION_CLOSED, 4, 4), kClient},
      {"hello, length not read", Msg(MSG_HELLO, 0, 24), kServer},
      {"hello short", Msg(MSG_HELLO, 24, 23), kNone},
      {"hello reply, length not read", Msg(MSG_HELLO_REPLY, 40, 24), kClient},
      {"hello reply short", Msg(MSG_HELLO_REPLY, 24, 23), kNone},
      {"challenge", Msg(MSG_CHALLENGE, 12, 12), kEnum | kJoin | kClient},
      {"challenge short", Msg(MSG_CHALLENGE, 12, 11), kNone},
      {"challenge reply", Msg(MSG_CHALLENGE_REPLY, 12, 12), kServer},
      {"challenge reply short", Msg(MSG_CHALLENGE_REPLY, 12, 11), kNone},
      {"data length 11", Msg(MSG_DATA, 11, 20), kNone},
      {"data length 12, empty payload", Msg(MSG_DATA, 12, 12), kServer | kClient},
      {"data with payload", Msg(MSG_DATA, 32, 40), kServer | kClient},
      {"data length beyond received", Msg(MSG_DATA, 33, 32), kNone},
      {"data cut below its fixed part", Msg(MSG_DATA, 11, 11), kNone},
      {"type outside the catalogue", Msg(0x1099, 8, 64), kNone},
      {"type between catalogue pairs", Msg(0x1012, 8, 64), kNone},
      {"type zero", Msg(0, 4, 64), kNone},
  };
}

TEST(MessageTaking, EachThreadTakesOnlyItsTypesWithValidLengths) {
  const Receiver receivers[] = {Receiver::EnumThread, Receiver::JoinThread,
                                Receiver::ServerThread, Receiver::ClientThread};
  for (const TakeCase& c : TakeCases()) {
    const uint32_t received = static_cast<uint32_t>(c.bytes.size());
    // A copy of exactly the received bytes on the heap, so that the asan build
    // catches any read beyond them.
    std::vector<uint8_t> exact(c.bytes);
    exact.shrink_to_fit();
    for (Receiver r : receivers) {
      TakenMessage out;
      // A known pattern, so that a refusal which still writes the received count shows up below.
      std::memset(&out, 0xAB, sizeof out);
      // An empty vector's data() may or may not be null, so the case with nothing received passes
      // null outright.
      const uint8_t* data = received != 0 ? exact.data() : nullptr;
      const bool taken = TakeMessage(r, data, received, &out);
      const bool expected = (c.takenBy & ReceiverBit(r)) != 0;
      EXPECT_EQ(taken, expected) << c.what << " at receiver " << static_cast<int>(r);
      if (taken) {
        EXPECT_EQ(out.header.type, LoadU16(data)) << c.what;
        // The length is reported as sent even where it is not checked: enum sessions with length 0
        // must give back 0.
        EXPECT_EQ(out.header.length, LoadU16(data + 2)) << c.what;
        // The taken message points into the caller's bytes and holds no copy, so those bytes must
        // outlive it.
        EXPECT_EQ(out.bytes, data) << c.what;
        // This is the full count, not the header's length: session info of length 260 in 300 bytes
        // gives 300.
        EXPECT_EQ(out.received, received) << c.what;
      } else {
        EXPECT_EQ(out.received, 0xABABABABu) << c.what << ": out changed";
      }
    }
  }
}

TEST(MessageCatalogue, HasEveryTypeOnceWithItsName) {
  struct Row {
    uint16_t type;
    const char* name;
    uint32_t minimum;
  } const rows[] = {
      {0x1010, "MSG_ENUM_SESSIONS", 20},        {0x1011, "MSG_SESSION_INFO", 260},
      {0x1020, "MSG_JOIN_REQUEST", 84},         {0x1021, "MSG_JOIN_REPLY", 12},
      {0x1030, "MSG_CREATE_PLAYER", 144},       {0x1031, "MSG_CREATE_PLAYER_REPLY", 12},
      {0x1032, "MSG_DESTROY_PLAYER", 8},        {0x1033, "MSG_DESTROY_PLAYER_REPLY", 8},
      {0x1040, "MSG_LEAVE_SESSION", 4},         {0x1041, "MSG_LEAVE_SESSION_REPLY", 8},
      {0x1050, "MSG_PLAYER_CREATED", 8},        {0x1051, "MSG_PLAYER_DESTROYED", 8},
      {0x1052, "MSG_SESSION_CLOSED", 4},        {0x1053, "MSG_SERVER_SILENT", 8},
      {0x1060, "MSG_HELLO", 24},                {0x1061, "MSG_HELLO_REPLY", 24},
      {0x1062, "MSG_CHALLENGE", 12},            {0x1063, "MSG_CHALLENGE_REPLY", 12},
      {0x1064, "MSG_FIND_REQUEST", 20},         {0x1065, "MSG_FIND_CHALLENGE", 20},
      {0x1066, "MSG_FIND_ECHO", 28},
      {0x1080, "MSG_DATA", 12},
  };
  uint32_t count = 0;
  const MessageKind* table = MessageCatalogue(&count);
  // Must stop the test on a mismatch, because the loop indexes rows by the table's count and would
  // run past the end of rows if the table were longer.
  ASSERT_EQ(count, sizeof rows / sizeof rows[0]);
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(table[i].type, rows[i].type);
    EXPECT_STREQ(table[i].name, rows[i].name);
    EXPECT_EQ(table[i].minimumLength, rows[i].minimum) << rows[i].name;
    // Compares addresses, so the lookup must return the table's own entry and not a copy or
    // another entry.
    EXPECT_EQ(FindMessageKind(rows[i].type), &table[i]);
  }
  EXPECT_STREQ(MessageName(MSG_DATA), "MSG_DATA");
  EXPECT_EQ(MessageName(0x1099), nullptr);
}

}  // namespace
}  // namespace tarn
