// The host application's sending and reading: tarn_SendToClient and
// tarn_GetMessage on the host.
#include <gtest/gtest.h>

#include <vector>

#include "host/hosted_session.h"
#include "platform/clock.h"
#include "protocol/player_id.h"

namespace tarn::test {
namespace {

// Runs a host session with joined clients and checks what tarn_SendToClient accepts and which
// frames then leave, and that tarn_GetMessage with nothing waiting writes nothing. A send only
// queues its message and another thread flushes it, so tests of accepted sends collect frames
// through Flushed, while tests of refusals wait briefly and expect an empty capture.
const uint32_t kA = LoopbackAddress(50);

class HostExchange : public HostedSessionTest {
 protected:
  // The frames that the ServerThread flushed within a bounded wait.
  std::vector<SentFrame> Flushed(size_t count) {
    // Frames may come over several polls, so they are gathered until count is reached or 2000 ms
    // pass. The result can be shorter or longer than count: callers assert its size before
    // indexing.
    std::vector<SentFrame> all;
    const uint32_t start = RealClockMs();
    while (all.size() < count && RealClockMs() - start < 2000) {
      for (SentFrame& f : FrameCapture::Take()) all.push_back(std::move(f));
      SleepMs(2);
    }
    return all;
  }
};

TEST_F(HostExchange, SendToClientTestsInOrder) {
  const uint8_t byte = 1;
  // Null data and size 0 are both bad arguments, yet the missing session is reported first.
  EXPECT_EQ(tarn_SendToClient(nullptr, 0, kFirstPlayerId), TARN_ERR_NO_SESSION);
  HostCaptured(4);
  const PlayerId remote = JoinWithPlayer(kA);
  EXPECT_EQ(tarn_SendToClient(nullptr, 1, remote), TARN_ERR_INVALID_PARAM);
  EXPECT_EQ(tarn_SendToClient(&byte, 0, remote), TARN_ERR_INVALID_PARAM);
  // On a joined client the argument test still comes first.
  State().session.role = kRoleClient;
  EXPECT_EQ(tarn_SendToClient(nullptr, 1, remote), TARN_ERR_INVALID_PARAM);
  EXPECT_EQ(tarn_SendToClient(&byte, 1, remote), TARN_ERR_NOT_HOST);
  State().session.role = kRoleHost;
  // Gives the flushing thread time to send anything a refused call had queued; without the wait an
  // empty capture would prove little.
  SleepMs(20);
  EXPECT_TRUE(FrameCapture::Take().empty());
}

// What the 16-bit length allows (TARN_MAX_PAYLOAD) was accepted and lost at
// the send above 65491 bytes: one datagram carries 65507, less the frame's 4
// and the message's 12.
TEST_F(HostExchange, PayloadSizeLimitIsWhatOneDatagramCarries) {
  HostCaptured(4);
  const PlayerId remote = JoinWithPlayer(kA);
  std::vector<uint8_t> data(TARN_MAX_PAYLOAD + 1, 0x3C);
  // 65492 is the first size too many: 65492 + 12 + 4 = 65508. The last size far exceeds the
  // buffer, so it must be refused before any data is read.
  for (uint32_t size : {65492u, TARN_MAX_PAYLOAD, TARN_MAX_PAYLOAD + 1, 0xFFFFFFFFu}) {
    EXPECT_EQ(tarn_SendToClient(data.data(), size, remote), TARN_ERR_INVALID_PARAM) << size;
  }
  ASSERT_EQ(tarn_SendToClient(data.data(), 65491, remote), TARN_OK);
  std::vector<SentFrame> sent = Flushed(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].address, kA);
  // 65491 + 12 = 65503: the captured bytes leave out the frame's 4, and the length at offset 2
  // counts the same 65503.
  ASSERT_EQ(sent[0].bytes.size(), 65503u);
  EXPECT_EQ(U16At(sent[0].bytes, 2), 65503u);
}

TEST_F(HostExchange, SendToClientRefusesPlayersWithoutAClient) {
  HostCaptured(4);
  const PlayerId remote = JoinWithPlayer(kA);
  PlayerDesc desc = MakePlayerDesc("own");
  PlayerId own = 0;
  ASSERT_EQ(tarn_CreatePlayer(&own, &desc, TARN_PLAYER_SERVER), TARN_OK);
  const uint8_t byte = 1;
  // 0x10000 + 4 has 4 in its low 16 bits, so an id cut to 16 bits would pass for player 4.
  for (PlayerId to : {own, 0u, 0x10000u + 4u, 0xFFFFFFFFu}) {
    EXPECT_EQ(tarn_SendToClient(&byte, 1, to), TARN_ERR_NO_SUCH_PLAYER) << to;
  }
  ASSERT_EQ(tarn_DestroyPlayer(remote), TARN_OK);
  EXPECT_EQ(tarn_SendToClient(&byte, 1, remote), TARN_ERR_NO_SUCH_PLAYER);
  SleepMs(20);
  EXPECT_TRUE(FrameCapture::Take().empty());
}

TEST_F(HostExchange, MessagesLeaveInTheOrderQueuedToTheirClients) {
  HostCaptured(4);
  const PlayerId a = JoinWithPlayer(kA);
  const PlayerId b = JoinWithPlayer(LoopbackAddress(51));
  for (uint8_t n = 1; n <= 6; ++n) {
    // Odd numbers go to a and even ones to b, so the check below covers the order across clients
    // as well as within each.
    ASSERT_EQ(tarn_SendToClient(&n, 1, n % 2 != 0 ? a : b), TARN_OK);
  }
  std::vector<SentFrame> sent = Flushed(6);
  ASSERT_EQ(sent.size(), 6u);
  for (uint8_t n = 1; n <= 6; ++n) {
    const SentFrame& f = sent[n - 1];
    EXPECT_EQ(f.address, n % 2 != 0 ? kA : LoopbackAddress(51));
    // The byte sent shows at offset 8, and 13 at offset 2 is 12 + 1 payload byte.
    EXPECT_EQ(f.bytes, (Bytes{0x80, 0x10, 13, 0, 0, 0, 0, 0, n, 0, 0, 0, 0}));
  }
}

TEST_F(HostExchange, GetMessageWithNothingWaitingWritesNothing) {
  HostCaptured(4);
  // Distinct starting values make a write to any of the three visible.
  uint8_t buffer[4] = {9, 9, 9, 9};
  uint32_t size = 77;
  uint32_t tag = 88;
  EXPECT_EQ(tarn_GetMessage(buffer, &size, &tag), TARN_ERR_NO_MESSAGE);
  EXPECT_EQ(buffer[0], 9);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(tag, 88u);
}

}  // namespace
}  // namespace tarn::test
