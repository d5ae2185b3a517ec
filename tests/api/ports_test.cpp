// Ports through the exported settings: fixed and dynamic bind mode, the
// receive port setting as tarn_GetRecvPort reports it, and reopening after a
// failed opening.
#include <gtest/gtest.h>

#include "support/port_holder.h"
#include "tarn/tarn.h"

namespace {

using tarn::test::FreePortSequence;
using tarn::test::PortHolder;
using tarn::test::PortIsFree;

// Initialises the library for each test and drives it through its exported calls: a port is set,
// the endpoints are opened, and the setting is read back. PortHolder occupies ports to force a
// clash, while PortIsFree tells whether the library has really bound one. The tests thus keep two
// things apart: the port setting and the socket that is open.
class Ports : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(tarn_Init(), TARN_OK); }
  void TearDown() override { tarn_Close(); }

  static uint32_t RecvPort() {
    // No 16-bit port can equal this value, so a call that returns TARN_OK without writing the port
    // shows up in the comparison.
    uint32_t port = 0xDEADBEEF;
    EXPECT_EQ(tarn_GetRecvPort(&port), TARN_OK);
    return port;
  }
};

TEST_F(Ports, SetPortsIsReportedBeforeAndAfterOpening) {
  const uint16_t port = FreePortSequence(1, 0);
  ASSERT_NE(port, 0);
  ASSERT_EQ(tarn_SetPorts(port, 6000), TARN_OK);
  EXPECT_EQ(RecvPort(), port);
  ASSERT_EQ(tarn_InitTCPIP(nullptr), TARN_OK);
  EXPECT_EQ(RecvPort(), port);
  EXPECT_FALSE(PortIsFree(port));

  // A new setting is reported at once; the open receive socket keeps its port.
  const uint16_t other = FreePortSequence(1, 0);
  ASSERT_EQ(tarn_SetPorts(other, 6001), TARN_OK);
  EXPECT_EQ(RecvPort(), other);
  EXPECT_FALSE(PortIsFree(port));
  EXPECT_TRUE(PortIsFree(other));
}

TEST_F(Ports, FixedModeWithThePortHeldFailsAndLaterSucceeds) {
  const uint16_t port = FreePortSequence(1, 0);
  ASSERT_NE(port, 0);
  PortHolder holder(port);
  ASSERT_TRUE(holder.holding());
  ASSERT_EQ(tarn_SetPorts(port, port), TARN_OK);
  EXPECT_EQ(tarn_InitTCPIP("127.0.0.1"), TARN_ERR_TCPIP_START);
  // A failed opening must leave nothing started, or the second opening below would not start from
  // a clean state.
  EXPECT_EQ(tarn_CloseTCPIP(), TARN_ERR_TCPIP_NOT_STARTED);
  EXPECT_EQ(RecvPort(), port);

  holder.Release();
  EXPECT_EQ(tarn_InitTCPIP("127.0.0.1"), TARN_OK);
  EXPECT_EQ(RecvPort(), port);
}

TEST_F(Ports, DynamicModeSkipsHeldPortsInStepsOf4096) {
  struct Case {
    uint32_t held;
  };
  for (const Case c : {Case{1}, Case{2}}) {
    SCOPED_TRACE(c.held);
    const uint16_t base = FreePortSequence(c.held + 1, 4096);
    ASSERT_NE(base, 0);
    PortHolder first(base);
    PortHolder second;
    if (c.held == 2) second.Hold(static_cast<uint16_t>(base + 4096));
    ASSERT_EQ(tarn_SetPorts(base, base), TARN_OK);
    ASSERT_EQ(tarn_SetDynamicPortUsage(1), TARN_OK);
    ASSERT_EQ(tarn_InitTCPIP(nullptr), TARN_OK);
    // With two ports held, base and base + 4096 are taken, so the setting becomes base + 8192.
    EXPECT_EQ(RecvPort(), base + 4096u * c.held);
    ASSERT_EQ(tarn_CloseTCPIP(), TARN_OK);
  }
}

TEST_F(Ports, ReceivePortZeroLetsTheSystemChoose) {
  ASSERT_EQ(tarn_SetPorts(0, 3874), TARN_OK);
  ASSERT_EQ(tarn_InitTCPIP(nullptr), TARN_OK);
  EXPECT_EQ(RecvPort(), 0u);
}

}  // namespace
