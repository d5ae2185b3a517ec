// The host address that tarn_InitTCPIP resolves, seen in LibraryState.
#include <gtest/gtest.h>

#include "state/library_state.h"
#include "support/port_holder.h"
#include "tarn/tarn.h"

namespace {

constexpr uint32_t Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  // Network byte order as a u32 read from memory on a little-endian target.
  return static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 8 |
         static_cast<uint32_t>(c) << 16 | static_cast<uint32_t>(d) << 24;
}

uint32_t ServerIp() { return tarn::State().startup.serverIp.load(); }

TEST(ServerAddress, RepeatedInitTcpipChangesOnlyTheServerAddress) {
  ASSERT_EQ(tarn_Init(), TARN_OK);
  const uint16_t port = tarn::test::FreePortSequence(1, 0);
  ASSERT_EQ(tarn_SetPorts(port, port), TARN_OK);
  ASSERT_EQ(tarn_InitTCPIP("10.1.2.3"), TARN_OK);
  EXPECT_EQ(ServerIp(), Ip(10, 1, 2, 3));
  EXPECT_EQ(tarn_InitTCPIP("127.0.0.9"), TARN_OK);
  EXPECT_EQ(ServerIp(), Ip(127, 0, 0, 9));
  EXPECT_EQ(tarn_InitTCPIP(nullptr), TARN_OK);
  EXPECT_EQ(ServerIp(), Ip(127, 0, 0, 9));
  EXPECT_EQ(tarn_InitTCPIP("no..such.host.invalid"), TARN_OK);
  EXPECT_EQ(ServerIp(), 0u);
  EXPECT_EQ(tarn_Close(), TARN_OK);
}

// Text that is neither four dotted numbers nor a name was read by the
// system's conversion as some address nobody meant ("1000" as 0.0.3.232),
// and enumerations went there. It is refused, whether the endpoints are
// open or not, and leaves no host address behind.
TEST(ServerAddress, TextThatNamesNoHostIsRefused) {
  ASSERT_EQ(tarn_Init(), TARN_OK);
  const uint16_t port = tarn::test::FreePortSequence(1, 0);
  ASSERT_EQ(tarn_SetPorts(port, port), TARN_OK);
  for (const char* text : {"1000", "127.1", "1.2.3.4.", "300.1.1.1", "0x7f.1"}) {
    EXPECT_EQ(tarn_InitTCPIP(text), TARN_ERR_TCPIP_START) << text;
    EXPECT_EQ(ServerIp(), 0u) << text;
    EXPECT_EQ(tarn::State().startup.tcpipStarted, 0u) << text;
  }
  ASSERT_EQ(tarn_InitTCPIP("10.1.2.3"), TARN_OK);
  EXPECT_EQ(tarn_InitTCPIP("1000"), TARN_ERR_TCPIP_START);
  EXPECT_EQ(ServerIp(), 0u);
  EXPECT_EQ(tarn::State().startup.tcpipStarted, 1u);
  // The empty text asks for no host address, as before.
  ASSERT_EQ(tarn_InitTCPIP("10.1.2.3"), TARN_OK);
  EXPECT_EQ(tarn_InitTCPIP(""), TARN_OK);
  EXPECT_EQ(ServerIp(), 0u);
  EXPECT_EQ(tarn_Close(), TARN_OK);
}

TEST(ServerAddress, ResolvedBeforeTheEndpointsOpen) {
  ASSERT_EQ(tarn_Init(), TARN_OK);
  const uint16_t port = tarn::test::FreePortSequence(1, 0);
  tarn::test::PortHolder holder(port);
  ASSERT_EQ(tarn_SetPorts(port, port), TARN_OK);
  // The opening fails, the address is known all the same.
  EXPECT_EQ(tarn_InitTCPIP("localhost"), TARN_ERR_TCPIP_START);
  EXPECT_EQ(ServerIp(), Ip(127, 0, 0, 1));
  tarn_Close();
}

}  // namespace

namespace {

// tarn_Init resets every block whole: what an earlier run left in any field
// is gone, while the locks stay the same objects.
TEST(LibraryStateReset, InitLeavesNothingOfAnEarlierRunButTheLocks) {
  tarn::LibraryState& s = tarn::State();
  std::mutex* hostLock = &s.host.lock;
  std::mutex* listLock = &s.enumeration.sessionListLock;
  s.startup.serverIp.store(7);
  s.session.hostAddress = 7;
  s.session.role.store(tarn::kRoleClient);
  s.enumeration.enumContext = 7;
  s.join.joinTarget = 7;
  s.join.joinCancelled.store(1);
  s.host.lastIdleTick = 7;
  s.client.create.status = 7;
  s.client.leave.pending.store(1);
  s.client.ownPlayerName[TARN_PLAYER_NAME_SIZE - 1] = 'x';
  s.settings.clientCompression = 1;
  ASSERT_EQ(tarn_Init(), TARN_OK);
  EXPECT_EQ(s.startup.serverIp.load(), 0u);
  EXPECT_EQ(s.session.hostAddress, 0u);
  EXPECT_EQ(s.session.role.load(), tarn::kRoleNone);
  EXPECT_EQ(s.enumeration.enumContext, 0u);
  EXPECT_EQ(s.join.joinTarget, 0u);
  EXPECT_EQ(s.join.joinCancelled.load(), 0u);
  EXPECT_EQ(s.host.lastIdleTick, 0u);
  EXPECT_EQ(s.client.create.status, 0u);
  EXPECT_EQ(s.client.leave.pending.load(), 0u);
  EXPECT_EQ(s.client.ownPlayerName[TARN_PLAYER_NAME_SIZE - 1], 0);
  EXPECT_EQ(s.settings.clientCompression, 0u);
  EXPECT_EQ(&s.host.lock, hostLock);
  EXPECT_EQ(&s.enumeration.sessionListLock, listLock);
  EXPECT_EQ(tarn_Close(), TARN_ERR_TCPIP_NOT_STARTED);
}

}  // namespace
