// TARN_BIND through tarn_InitTCPIP: text that is no IPv4 address, and an
// address that no local interface has, fail like a port in use, and a later
// opening without them succeeds.
#include <gtest/gtest.h>

#include "platform/byte_order.h"
#include "platform/process.h"
#include "support/port_holder.h"
#include "support/test_peer.h"
#include "tarn/tarn.h"

namespace {

class BindVariable : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(tarn_Init(), TARN_OK); }
  void TearDown() override {
    tarn::tool::SetEnvironment("TARN_BIND", "");
    tarn_Close();
  }
};

TEST_F(BindVariable, TextThatIsNoAddressFailsTheOpeningUntilItIsGone) {
  const uint16_t port = tarn::test::FreePortSequence(1, 0);
  ASSERT_NE(port, 0);
  ASSERT_EQ(tarn_SetPorts(port, port), TARN_OK);
  for (const char* text : {"localhost", "127.0.0.256", "127.0.0"}) {
    tarn::tool::SetEnvironment("TARN_BIND", text);
    EXPECT_EQ(tarn_InitTCPIP(nullptr), TARN_ERR_TCPIP_START) << text;
    EXPECT_TRUE(tarn::test::PortIsFree(port)) << text;
  }
  tarn::tool::SetEnvironment("TARN_BIND", "");
  EXPECT_EQ(tarn_InitTCPIP(nullptr), TARN_OK);
}

TEST_F(BindVariable, AnAddressNoInterfaceHasFailsTheOpening) {
  // 192.0.2.1 is reserved for documentation and belongs to no interface.
  // Wine binds it all the same (reporting the address asked for), on any
  // machine, with links of its own or not: the library learns of no failure
  // there, where Windows and Linux refuse the address, so the DLL cannot
  // run this case under wine.
  if (tarn::test::TestPeer(tarn::test::TestPeer::At{tarn::MakeAddress(192, 0, 2, 1)}, 0).IsOpen()) {
    GTEST_SKIP() << "this socket interface binds an address that no interface has (wine does, "
                    "wherever it runs)";
  }
  if (!tarn::test::TestPeer::DistinctLoopbackAddresses()) {
    GTEST_SKIP() << "this socket interface binds the any-address whatever address is asked for";
  }
  const uint16_t port = tarn::test::FreePortSequence(1, 0);
  ASSERT_NE(port, 0);
  ASSERT_EQ(tarn_SetPorts(port, port), TARN_OK);
  tarn::tool::SetEnvironment("TARN_BIND", "192.0.2.1");
  EXPECT_EQ(tarn_InitTCPIP(nullptr), TARN_ERR_TCPIP_START);
  tarn::tool::SetEnvironment("TARN_BIND", tarn::test::Dotted(tarn::test::LoopbackAddress(5)).c_str());
  EXPECT_EQ(tarn_InitTCPIP(nullptr), TARN_OK);
  // Only that address holds the port: another loopback address has it free.
  tarn::test::TestPeer other(6, port);
  EXPECT_TRUE(other.IsOpen());
}

}  // namespace
