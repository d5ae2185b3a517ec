// A send socket that fills for real: shaped_loopback.sh runs this program in
// a network namespace of its own whose loopback is a slow link, where each
// datagram stays on its sender's account until the link has taken it (an
// unshaped loopback hands it to the receiver at once, and a sender there
// never runs out of room, whether the receiver reads or not).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/socket.h"
#include "platform/waker.h"

namespace tarn {
namespace {

const uint32_t kLoopback = MakeAddress(127, 0, 0, 1);
// 500 bytes a datagram over a 32 kbit/s link: about 135 ms each, so that the
// smallest send buffer is full after a few and room comes back within a second.
constexpr int32_t kDatagramBytes = 500;
constexpr uint32_t kDatagrams = 32;

TEST(FullSendSocket, ASendWhileRoomReturnsAtOnceAndTheWaitWakesOnceRoomComes) {
  std::string shaped;
  if (!ReadEnvironmentVariable("TARN_TEST_SHAPED_LOOPBACK", &shaped)) {
    GTEST_SKIP() << "needs the slow loopback that shaped_loopback.sh sets up";
  }
  ASSERT_EQ(SocketStartup(), 0u);
  SocketHandle receiver = kNoSocket;
  SocketHandle sender = kNoSocket;
  ASSERT_EQ(CreateUdpSocket(&receiver), 0u);
  ASSERT_EQ(CreateUdpSocket(&sender), 0u);
  ASSERT_EQ(BindSocket(receiver, kLoopback, 0), 0u);
  ASSERT_EQ(SetNonBlocking(receiver, true), 0u);
  ASSERT_EQ(SetNonBlocking(sender, true), 0u);
  SetSocketBufferSize(receiver, SocketBuffer::kReceive, 1 << 20);
  SetSocketBufferSize(sender, SocketBuffer::kSend, 1);  // the least the system allows
  uint16_t port = 0;
  ASSERT_EQ(GetLocalPort(receiver, &port), 0u);
  Waker waker;
  ASSERT_EQ(CreateWaker(&waker), 0u);

  std::vector<std::vector<uint8_t>> bodies;
  std::vector<OutgoingDatagram> out;
  for (uint32_t i = 0; i < kDatagrams; ++i) {
    bodies.emplace_back(static_cast<size_t>(kDatagramBytes), static_cast<uint8_t>(i));
  }
  for (const auto& b : bodies) out.push_back({b.data(), kDatagramBytes, kLoopback, port, 0});

  // A wait for room would last until the link had taken all but the last
  // few: seconds. Without it, the call is a few system calls.
  uint32_t start = RealClockMs();
  const uint32_t settled = SendDatagramsWhileRoom(sender, out.data(), kDatagrams);
  EXPECT_LT(RealClockMs() - start, kSendRoomWaitMs / 4);
  ASSERT_GT(settled, 0u);
  ASSERT_LT(settled, kDatagrams);
  EXPECT_EQ(out[settled].result, kSocketErrorWouldBlock);

  // The link takes one datagram in about 135 ms, and the socket is writable
  // again once half its buffer is free: not within a short wait.
  EXPECT_FALSE(WaitForSocketOrWaker(kNoSocket, waker, 20, sender).sendWritable);
  start = RealClockMs();
  const WaitResult room = WaitForSocketOrWaker(kNoSocket, waker, 10000, sender);
  EXPECT_TRUE(room.sendWritable);
  EXPECT_FALSE(room.rung);
  EXPECT_LT(RealClockMs() - start, 10000u);
  const uint32_t more = SendDatagramsWhileRoom(sender, out.data() + settled, kDatagrams - settled);
  EXPECT_GT(more, 0u);

  // What has crossed the link so far came in order.
  std::vector<uint8_t> buffer(static_cast<size_t>(kDatagramBytes) + 1);
  uint32_t arrived = 0;
  for (;;) {
    int32_t n = 0;
    uint32_t from = 0;
    uint16_t fromPort = 0;
    if (ReceiveDatagram(receiver, buffer.data(), kDatagramBytes + 1, &n, &from, &fromPort) != 0) break;
    ASSERT_LT(arrived, settled + more);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + n), bodies[arrived]) << arrived;
    ++arrived;
  }
  EXPECT_GT(arrived, 0u);

  CloseWaker(&waker);
  CloseSocket(sender);
  CloseSocket(receiver);
  SocketCleanup();
}

}  // namespace
}  // namespace tarn
