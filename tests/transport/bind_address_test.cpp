// TARN_BIND's text: exactly a dotted IPv4 address, nothing more or less.
#include <gtest/gtest.h>

#include "platform/byte_order.h"
#include "support/library_endpoints.h"
#include "support/port_holder.h"
#include "support/test_peer.h"
#include "transport/bind_address.h"

namespace tarn {
namespace {

TEST(BindAddress, TakesExactlyFourDecimalNumbersUpTo255) {
  struct Case {
    const char* text;
    bool valid;
    uint32_t address;  // network byte order, when valid
  };
  // The valid rows include both ends of a number's range, 0 and 255. "127.0.0.0001" is refused
  // although its last number is worth 1, so the count of digits matters as well as the value, and
  // a single space on either side is enough to refuse the text.
  const Case cases[] = {
      {"127.0.0.2", true, MakeAddress(127, 0, 0, 2)},
      {"0.0.0.0", true, 0},
      {"255.255.255.255", true, MakeAddress(255, 255, 255, 255)},
      {"10.1.2.3", true, MakeAddress(10, 1, 2, 3)},
      {"127.0.0.256", false, 0},
      {"127.0.0", false, 0},
      {"127.0.0.1.5", false, 0},
      {"127.0.0.1 ", false, 0},
      {" 127.0.0.1", false, 0},
      {"127..0.1", false, 0},
      {"127.0.0.0001", false, 0},
      {"0x7f.0.0.1", false, 0},
      {"localhost", false, 0},
      {"-1.0.0.1", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t address = 0xDEADBEEF;
    EXPECT_EQ(ParseIpv4Address(c.text, &address), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(address, c.address) << c.text;
    }
  }
  uint32_t address = 0;
  EXPECT_FALSE(ParseIpv4Address(nullptr, &address));
}

// Both sockets on the third test address (127.0.0.3): frames leave from it
// and arrive at it, also after the waiting datagrams of the receive socket
// were discarded.
TEST(BindAddress, BothEndpointsUseTheNamedAddress) {
  if (!test::TestPeer::DistinctLoopbackAddresses()) {
    GTEST_SKIP() << "sockets on distinct 127.0.0.X addresses do not stay distinct here";
  }
  test::TestPeer peer(2);
  ASSERT_TRUE(peer.IsOpen());
  uint16_t port = test::FreePortSequence(1, 0);
  ASSERT_NE(port, 0);
  const uint32_t local = test::LoopbackAddress(3);
  ASSERT_EQ(OpenEndpoints(kBindFixed, &port, peer.Port(), local), 0u);

  const test::Bytes body = {0x80, 0x10, 8, 0, 1, 2, 3, 4};
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(SendPlainFrame(body.data(), static_cast<int32_t>(body.size()), peer.Address()), 0u);
    std::optional<test::PeerFrame> sent = peer.Receive(2000);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->sender, local);

    // The decoy goes first, to the same port on 127.0.0.4. A receive socket bound to any-address
    // would take both frames, and since their bodies are equal, only the bytes still pending after
    // one receive would tell.
    ASSERT_EQ(peer.Send(body, port, test::LoopbackAddress(4)), 0u);
    ASSERT_EQ(peer.Send(body, port, local), 0u);
    test::ReceivedFrame got = test::ReceiveWithin(2000);
    EXPECT_EQ(got.result, 0u);
    EXPECT_EQ(got.sender, peer.Address());
    EXPECT_EQ(got.body, body);
    EXPECT_EQ(PendingBytes(), 0u) << "a frame to another address arrived";
    DiscardWaitingDatagrams();
  }
  EXPECT_EQ(CloseEndpoints(), 0u);
  EXPECT_EQ(transportState.localAddress, kAnyAddress);
}

}  // namespace
}  // namespace tarn
