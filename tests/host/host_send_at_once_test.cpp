// tarn_SendToClient while the ServerThread runs: messages sent at once on
// the application thread and messages that waited in hostOutgoing (a flush
// running, or a would-block forced through the test hook) reach each client
// in the order of the calls, once each.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "host/hosted_session.h"
#include "platform/clock.h"
#include "transport/send_at_once.h"

namespace tarn::test {
namespace {

std::atomic<uint32_t> gAttempts{0};

bool RefuseEverySeventh() { return gAttempts.fetch_add(1) % 7 == 0; }

class HostSendAtOnce : public HostedSessionTest {
 protected:
  void TearDown() override {
    SetSendAtOnceFaultForTesting(nullptr);
    HostedSessionTest::TearDown();
  }

  // Takes what waits at peer: the numbers of its MSG_DATA, in arrival order.
  static void Take(TestPeer& peer, std::vector<uint32_t>& seen) {
    while (auto frame = peer.Receive(1)) {
      if (frame->intact && TypeOf(frame->body) == MSG_DATA && frame->body.size() == 12 + 4) {
        seen.push_back(LoadU32(frame->body.data() + 8));
      }
    }
  }
};

TEST_F(HostSendAtOnce, DirectAndQueuedSendsReachEachClientInOrderOnceEach) {
  if (!TestPeer::DistinctLoopbackAddresses()) GTEST_SKIP() << "loopback addresses are not distinct here";
  HostCaptured(4);
  // The first two addresses after the host's and the first peer's.
  const PlayerId players[2] = {JoinWithPlayer(LoopbackAddress(3)), JoinWithPlayer(LoopbackAddress(4))};
  // From here on the frames go to the wire, where the clients read them.
  SetHostFrameSinkForTesting(nullptr);
  TestPeer a(3, firstPeer.Port());
  TestPeer b(4, firstPeer.Port());
  ASSERT_TRUE(a.IsOpen() && b.IsOpen());
  gAttempts = 0;
  SetSendAtOnceFaultForTesting(RefuseEverySeventh);
  constexpr uint32_t kPerClient = 1500;
  constexpr uint32_t kBurst = 50;
  std::vector<uint32_t> seen[2];
  uint8_t payload[4];
  for (uint32_t n = 0; n < kPerClient; n += kBurst) {
    for (uint32_t i = n; i < n + kBurst; ++i) {
      for (int c = 0; c < 2; ++c) {
        StoreU32(payload, i);
        ASSERT_EQ(tarn_SendToClient(payload, sizeof payload, players[c]), TARN_OK);
      }
    }
    // The burst arrives before the next one starts, so that no socket
    // between overflows however slowly the threads run.
    const uint32_t start = RealClockMs();
    while ((seen[0].size() < n + kBurst || seen[1].size() < n + kBurst) && RealClockMs() - start < 2000) {
      Take(a, seen[0]);
      Take(b, seen[1]);
    }
  }
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(seen[c].size(), kPerClient) << c;
    for (uint32_t i = 0; i < kPerClient; ++i) ASSERT_EQ(seen[c][i], i) << "client " << c;
  }
  EXPECT_GT(gAttempts.load(), 0u);
}

}  // namespace
}  // namespace tarn::test
