/*
 * Checks the UDP socket layer over loopback: startup counting, error numbers, sender addresses,
 * datagram lengths and buffer sizes. The datagram tests send from one BoundSocket to another, poll
 * in WaitPending until something has arrived, and only then read. That wait is needed because the
 * sockets are non-blocking, so a read that comes too early reports would-block. BoundSocket binds
 * to port 0 and asks which port the system chose, so no test depends on a fixed port being free.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "support/test_peer.h"

namespace tarn {
namespace {

const uint32_t kLoopback1 = MakeAddress(127, 0, 0, 1);
const uint32_t kLoopback2 = MakeAddress(127, 0, 0, 2);

// A started socket interface and a non-blocking socket bound to address:0.
class BoundSocket {
 public:
  explicit BoundSocket(uint32_t address = MakeAddress(127, 0, 0, 1)) {
    // Remembered so that the destructor cleans up only after a startup that succeeded, which keeps
    // the balance even.
    started_ = SocketStartup() == 0;
    if (CreateUdpSocket(&socket_) == 0) {
      SetNonBlocking(socket_, true);
      bindResult_ = BindSocket(socket_, address, 0);
      GetLocalPort(socket_, &port_);
    }
  }
  ~BoundSocket() {
    // The socket goes first, while the interface it belongs to is still started.
    if (socket_ != kNoSocket) CloseSocket(socket_);
    if (started_) SocketCleanup();
  }
  SocketHandle Get() const { return socket_; }
  uint16_t Port() const { return port_; }
  uint32_t BindResult() const { return bindResult_; }

 private:
  bool started_ = false;
  SocketHandle socket_ = kNoSocket;
  uint16_t port_ = 0;
  // Starts as a failure: if no socket could be created, no bind runs, and a test that checks
  // BindResult() still stops.
  uint32_t bindResult_ = 1;
};

bool WaitPending(SocketHandle s, uint32_t timeoutMs) {
  uint32_t start = RealClockMs();
  while (PendingDatagramBytes(s) == 0) {
    // Unsigned subtraction survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 it gives 32.
    if (RealClockMs() - start > timeoutMs) return false;
    SleepMs(1);
  }
  return true;
}

TEST(Socket, StartupAndCleanupBalance) {
  // Compared with the value on entry, so the test does not rely on a count of zero.
  int32_t before = SocketStartupBalance();
  ASSERT_EQ(SocketStartup(), 0u);
  EXPECT_EQ(SocketStartupBalance(), before + 1);
  EXPECT_EQ(SocketCleanup(), 0u);
  EXPECT_EQ(SocketStartupBalance(), before);
}

TEST(Socket, ReportsWindowsErrorNumbers) {
  BoundSocket a;
  ASSERT_EQ(a.BindResult(), 0u);
  std::vector<uint8_t> buffer(64);
  // n and from start with values other than zero, so the checks below prove that the failing call
  // reset them.
  int32_t n = -1;
  uint32_t from = 1;
  uint16_t fromPort = 1;
  EXPECT_EQ(ReceiveDatagram(a.Get(), buffer.data(), 64, &n, &from, &fromPort), kSocketErrorWouldBlock);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(from, 0u);

  SocketHandle b = kNoSocket;
  ASSERT_EQ(CreateUdpSocket(&b), 0u);
  EXPECT_EQ(BindSocket(b, kLoopback1, a.Port()), kSocketErrorAddressInUse);
  // A second bind of a bound socket is an invalid argument.
  EXPECT_EQ(BindSocket(a.Get(), kLoopback1, 0), kSocketErrorInvalid);
  // Larger than the largest UDP payload over IPv4.
  std::vector<uint8_t> huge(65508);
  // 65535 less 20 bytes of IP header and 8 of UDP header leaves 65507, one byte fewer than huge
  // holds.
  EXPECT_EQ(SendDatagram(b, huge.data(), static_cast<int32_t>(huge.size()), kLoopback1, a.Port()),
            kSocketErrorMessageTooBig);
  EXPECT_EQ(CloseSocket(b), 0u);
}

TEST(Socket, DatagramCarriesSenderAddressAndPort) {
  BoundSocket receiver;
  BoundSocket sender(kLoopback2);
  ASSERT_EQ(receiver.BindResult(), 0u);
  ASSERT_EQ(sender.BindResult(), 0u);
  const uint8_t data[3] = {1, 2, 3};
  ASSERT_EQ(SendDatagram(sender.Get(), data, 3, kLoopback1, receiver.Port()), 0u);
  ASSERT_TRUE(WaitPending(receiver.Get(), 2000));
  // Only a lower bound; the exact length is checked through n after the read.
  EXPECT_GE(PendingDatagramBytes(receiver.Get()), 3u);
  uint8_t buffer[16] = {};
  int32_t n = 0;
  uint32_t from = 0;
  uint16_t fromPort = 0;
  ASSERT_EQ(ReceiveDatagram(receiver.Get(), buffer, 16, &n, &from, &fromPort), 0u);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(buffer[2], 3);
  EXPECT_EQ(from, test::TestPeer::DistinctLoopbackAddresses() ? kLoopback2 : kLoopback1);
  EXPECT_EQ(fromPort, sender.Port());
}

TEST(Socket, DatagramLongerThanRoomIsTooBigAndConsumed) {
  BoundSocket receiver;
  BoundSocket sender;
  std::vector<uint8_t> data(100, 7);
  ASSERT_EQ(SendDatagram(sender.Get(), data.data(), 100, kLoopback1, receiver.Port()), 0u);
  ASSERT_TRUE(WaitPending(receiver.Get(), 2000));
  uint8_t buffer[50];
  int32_t n = 0;
  uint32_t from = 0;
  uint16_t fromPort = 0;
  EXPECT_EQ(ReceiveDatagram(receiver.Get(), buffer, 50, &n, &from, &fromPort), kSocketErrorMessageTooBig);
  // Would-block here shows that the 50 bytes that did not fit were dropped, not kept for a second
  // read.
  EXPECT_EQ(ReceiveDatagram(receiver.Get(), buffer, 50, &n, &from, &fromPort), kSocketErrorWouldBlock);
}

TEST(Socket, EmptyDatagramCountsAsPendingUntilRead) {
  BoundSocket receiver;
  BoundSocket sender;
  ASSERT_EQ(SendDatagram(sender.Get(), nullptr, 0, kLoopback1, receiver.Port()), 0u);
  ASSERT_TRUE(WaitPending(receiver.Get(), 2000));
  uint8_t buffer[8];
  // Zero is the expected length, so n starts at -1 to show that the call wrote it.
  int32_t n = -1;
  uint32_t from = 0;
  uint16_t fromPort = 0;
  ASSERT_EQ(ReceiveDatagram(receiver.Get(), buffer, 8, &n, &from, &fromPort), 0u);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(from, kLoopback1);
  EXPECT_EQ(PendingDatagramBytes(receiver.Get()), 0u);
}

TEST(Socket, WaitReadableTimesOutWithoutData) {
  BoundSocket s;
  EXPECT_FALSE(WaitReadable(s.Get(), 20));
}

TEST(Socket, BufferSizesCanBeSetAndRead) {
  BoundSocket s;
  ASSERT_EQ(SetSocketBufferSize(s.Get(), SocketBuffer::kSend, 65536), 0u);
  ASSERT_EQ(SetSocketBufferSize(s.Get(), SocketBuffer::kReceive, 65536), 0u);
  int32_t send = 0;
  int32_t receive = 0;
  EXPECT_EQ(GetSocketBufferSize(s.Get(), SocketBuffer::kSend, &send), 0u);
  EXPECT_EQ(GetSocketBufferSize(s.Get(), SocketBuffer::kReceive, &receive), 0u);
  // At least, not exactly: Linux, for one, doubles the requested size and reports the doubled
  // value.
  EXPECT_GE(send, 65536);
  EXPECT_GE(receive, 65536);
}

}  // namespace
}  // namespace tarn
