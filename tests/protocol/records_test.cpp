/*
 * Checks the session and player records in memory and on the wire, and the mapping between player
 * ids and table indexes. The layout tests ask functions compiled as C for sizes and offsets. The
 * wire tests write a record into bytes, look at those bytes, and read them back into a record
 * filled with junk beforehand.
 */
#include "protocol/records.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/byte_order.h"
#include "protocol/player_id.h"

// Declared by hand, so these must be kept in step with the C definitions; extern "C" makes the
// linker names match.
extern "C" size_t CSessionDescLayout(int field);
extern "C" size_t CPlayerDescLayout(int field);

namespace tarn {
namespace {

TEST(Records, CAndCppAgreeOnTheSessionDescLayout) {
  // The size, then the offsets. The last field ends at 240 + 16 = 256, so there is no padding and
  // whole records can be compared with memcmp.
  const size_t expected[] = {256, 0, 4, 8, 12, 16, 144, 208, 224, 240};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(CSessionDescLayout(i), expected[i]) << "field " << i;
}

TEST(Records, PlayerDescIs136BytesOn32BitTargetsAndHoldsAFullPointerOn64Bit) {
  // With 4-byte pointers the size is 128 + 4 + 4 = 136. With 8-byte pointers 128 + 8 + 4 = 140 is
  // rounded up to 144 to keep the pointer aligned.
  const bool narrow = sizeof(void*) == 4;
  EXPECT_EQ(CPlayerDescLayout(0), narrow ? 136u : 144u);
  EXPECT_EQ(CPlayerDescLayout(1), 0u);
  EXPECT_EQ(CPlayerDescLayout(2), 128u);
  EXPECT_EQ(CPlayerDescLayout(3), narrow ? 132u : 136u);
  EXPECT_EQ(sizeof(PlayerDesc), CPlayerDescLayout(0));
}

SessionDesc PatternedSession() {
  SessionDesc d;
  auto* raw = reinterpret_cast<uint8_t*>(&d);
  // Multiplying by the odd number 7 gives 256 different byte values, so a field copied from or to
  // the wrong offset shows.
  for (uint32_t i = 0; i < sizeof d; ++i) raw[i] = static_cast<uint8_t>(i * 7 + 3);
  d.size = 256;
  d.flags = 0x80000008u;
  d.maxPlayers = 0x01020304u;
  d.currentPlayers = 5;
  return d;
}

TEST(Records, SessionDescWireBytesAreLittleEndianAtTheirOffsets) {
  const SessionDesc d = PatternedSession();
  uint8_t wire[256];
  WriteSessionDescWire(d, wire);
  EXPECT_EQ(LoadU32(wire + 0), 256u);
  EXPECT_EQ(LoadU32(wire + 4), 0x80000008u);
  // Spelled out byte by byte, so that this check of the order does not rest on LoadU32.
  const uint8_t maxPlayers[4] = {0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(std::memcmp(wire + 8, maxPlayers, 4), 0);
  EXPECT_EQ(LoadU32(wire + 12), 5u);
  EXPECT_EQ(std::memcmp(wire + 16, d.appData, 128), 0);
  EXPECT_EQ(std::memcmp(wire + 144, d.password, 64), 0);
  EXPECT_EQ(std::memcmp(wire + 208, d.instanceGuid, 16), 0);
  EXPECT_EQ(std::memcmp(wire + 224, d.applicationGuid, 16), 0);
  EXPECT_EQ(std::memcmp(wire + 240, d.appData2, 16), 0);

  SessionDesc back;
  std::memset(&back, 0xEE, sizeof back);
  ReadSessionDescWire(wire, &back);
  EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0);
}

TEST(Records, PlayerDescTravelsAs136BytesWithoutItsReference) {
  PlayerDesc d{};
  std::strcpy(d.name, "Ada");
  d.name[127] = 'z';  // all 128 bytes travel, not just the text
  const uint8_t data[3] = {1, 2, 3};
  d.playerData = data;
  // Deliberately not the size of data: the writer passes the number on as it stands.
  d.playerDataSize = 0x00C0FFEEu;

  uint8_t wire[kPlayerDescWireSize + 4];
  std::memset(wire, 0xAA, sizeof wire);
  WritePlayerDescWire(d, wire);
  EXPECT_EQ(std::memcmp(wire, d.name, 128), 0);
  EXPECT_EQ(LoadU32(wire + 128), 0u);
  EXPECT_EQ(LoadU32(wire + 132), 0x00C0FFEEu);
  EXPECT_EQ(wire[136], 0xAA) << "wrote past the 136 bytes";

  PlayerDesc back;
  std::memset(&back, 0x77, sizeof back);
  StoreU32(wire + 128, 0x12345678u);  // whatever a peer puts there is not read
  ReadPlayerDescWire(wire, &back);
  EXPECT_EQ(std::memcmp(back.name, d.name, 128), 0);
  // The reader sets the pointer to null but keeps the size, so a caller has to attach the data
  // itself before using the two together.
  EXPECT_EQ(back.playerData, nullptr);
  EXPECT_EQ(back.playerDataSize, 0x00C0FFEEu);
}

TEST(PlayerIds, MapTableIndexesAndRejectEverythingElse) {
  EXPECT_EQ(PlayerIdFromIndex(0), 0x10000u);
  EXPECT_EQ(PlayerIdFromIndex(7), 0x10007u);
  // An id is 0x10000 plus the index, and the index must be below the table length. Id 0 with the
  // largest length needs the lower bound as well: 0 - 0x10000 wraps to 0xFFFF0000, which is still
  // below 0xFFFFFFFF.
  struct Case {
    PlayerId id;
    uint32_t tableLength;
    bool valid;
    uint32_t index;
  } const cases[] = {
      {0x10000u, 1, true, 0},      {0x10003u, 4, true, 3},    {0x10004u, 4, false, 0},
      {0u, 4, false, 0},           {0xFFFFu, 4, false, 0},    {kNoPlayer, 4, false, 0},
      {kNoPlayer, 0xFFFFFFFFu, false, 0}, {0u, 0xFFFFFFFFu, false, 0}, {0x10000u, 0, false, 0},
  };
  for (const Case& c : cases) {
    // A refused id must leave the output untouched, so this value has to survive.
    uint32_t index = 0xBAD;
    EXPECT_EQ(IndexFromPlayerId(c.id, c.tableLength, &index), c.valid)
        << std::hex << c.id << " in " << c.tableLength;
    EXPECT_EQ(index, c.valid ? c.index : 0xBADu);
  }
}

}  // namespace
}  // namespace tarn
