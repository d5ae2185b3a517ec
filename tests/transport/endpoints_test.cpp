#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "support/library_endpoints.h"
#include "support/socket_identity.h"
#include "support/test_peer.h"
#include "transport/endpoints.h"
#include "transport/transport_result.h"
#include "transport/transport_state.h"

namespace tarn {
namespace {

// A socket that holds any-address:port, as another program would.
class PortHolder {
 public:
  // A failed bind is not reported by the constructor: the socket is closed and reset, so Holds()
  // is false and Port() stays 0. With port 0 the system picks the number, which is then read back.
  explicit PortHolder(uint16_t port) {
    started_ = SocketStartup() == 0;
    if (CreateUdpSocket(&socket_) != 0) return;
    if (BindSocket(socket_, kAnyAddress, port) != 0) {
      CloseSocket(socket_);
      socket_ = kNoSocket;
      return;
    }
    GetLocalPort(socket_, &port_);
  }
  ~PortHolder() {
    if (socket_ != kNoSocket) CloseSocket(socket_);
    // Undoes only a startup that succeeded, after the socket is closed, so that tests comparing
    // SocketStartupBalance() see no trace of a holder that is gone.
    if (started_) SocketCleanup();
  }
  bool Holds() const { return socket_ != kNoSocket; }
  uint16_t Port() const { return port_; }

 private:
  bool started_ = false;
  SocketHandle socket_ = kNoSocket;
  uint16_t port_ = 0;
};

using Holders = std::vector<std::unique_ptr<PortHolder>>;

// Holds `count` ports of a dynamic sequence base, base + 4096, ... starting in
// [low, high], with the port after them free (or beyond 65535).
bool HoldSequence(uint32_t low, uint32_t high, int count, uint16_t* base, Holders* holders) {
  // Callers choose high so that the last held port still fits 16 bits: with high = 61439 and two
  // ports, the second is at most 61439 + 4096 = 65535.
  uint32_t span = high - low + 1;
  uint32_t seed = RealClockMs();
  for (uint32_t attempt = 0; attempt < 200; ++attempt) {
    holders->clear();
    // The clock gives each run another starting point, and the stride of 7919 moves every new
    // attempt well away from the ports that just failed.
    uint32_t p = low + (seed + attempt * 7919u) % span;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
      auto holder = std::make_unique<PortHolder>(static_cast<uint16_t>(p + 4096u * uint32_t(i)));
      ok = holder->Holds();
      holders->push_back(std::move(holder));
    }
    uint32_t next = p + 4096u * uint32_t(count);
    // The temporary holder is gone at the end of this statement, so the port is proven free and
    // left free for the library. With count 0, next is the base itself, which is how an unheld
    // sequence is checked.
    if (ok && next <= 65535) ok = PortHolder(static_cast<uint16_t>(next)).Holds();
    if (ok) {
      *base = static_cast<uint16_t>(p);
      return true;
    }
  }
  holders->clear();
  return false;
}

// The probe releases the port on return, so that the caller can bind it. The result is 0 if the
// probe could not bind.
uint16_t FreePort() {
  PortHolder probe(0);
  return probe.Port();
}

// Asks the system instead of reading boundReceivePort, so that the recorded port can be compared
// with the real one.
uint16_t LocalReceivePort() {
  uint16_t port = 0;
  GetLocalPort(transportState.receiveSocket, &port);
  return port;
}

void ExpectClosed() {
  EXPECT_EQ(transportState.receiveSocket, kNoSocket);
  EXPECT_EQ(transportState.sendSocket, kNoSocket);
  EXPECT_EQ(transportState.packetBuffer, nullptr);
}

TEST(Endpoints, FixedModeWithPortHeldFailsAndUndoesEverything) {
  const int32_t balance = SocketStartupBalance();
  uint16_t port = 0;
  {
    auto holder = std::make_unique<PortHolder>(0);
    ASSERT_TRUE(holder->Holds());
    port = holder->Port();
    // Taken while the holder is alive, since the holder has a startup of its own; the failed
    // opening has to come back to this count, not to the one at the top.
    const int32_t withHolder = SocketStartupBalance();
    uint16_t requested = port;
    EXPECT_EQ(OpenEndpoints(kBindFixed, &requested, 1), kAddrInUse);
    EXPECT_EQ(requested, port);
    EXPECT_EQ(SocketStartupBalance(), withHolder);
    ExpectClosed();
  }
  // Nothing of the failed opening holds the port.
  uint16_t requested = port;
  ASSERT_EQ(OpenEndpoints(kBindFixed, &requested, 1), 0u);
  EXPECT_EQ(requested, port);
  EXPECT_EQ(transportState.boundReceivePort, port);
  EXPECT_EQ(transportState.destinationPort, 1);
  EXPECT_EQ(transportState.bindMode, kBindFixed);
  EXPECT_EQ(LocalReceivePort(), port);
  // Open endpoints account for exactly one startup, which closing gives back.
  EXPECT_EQ(SocketStartupBalance(), balance + 1);
  EXPECT_EQ(CloseEndpoints(), 0u);
  EXPECT_EQ(SocketStartupBalance(), balance);
  ExpectClosed();
  // A second close succeeds and does nothing; a further cleanup here would take the balance below
  // its starting value.
  EXPECT_EQ(CloseEndpoints(), 0u);
  EXPECT_EQ(SocketStartupBalance(), balance);
}

TEST(Endpoints, DynamicModeStepsPastHeldPorts) {
  for (int held = 0; held <= 2; ++held) {
    SCOPED_TRACE(held);
    Holders holders;
    uint16_t base = 0;
    ASSERT_TRUE(HoldSequence(20000, 57343 - 4096, held, &base, &holders));
    uint16_t port = base;
    ASSERT_EQ(OpenEndpoints(kBindDynamic, &port, 1), 0u);
    // Each held port costs one step of 4096: with base 20000 and two ports held, 20000 and 24096
    // are refused and 28192 is bound.
    const uint16_t expected = static_cast<uint16_t>(base + 4096 * held);
    EXPECT_EQ(port, expected);
    EXPECT_EQ(transportState.boundReceivePort, expected);
    EXPECT_EQ(transportState.bindMode, kBindDynamic);
    EXPECT_EQ(LocalReceivePort(), expected);
    EXPECT_EQ(CloseEndpoints(), 0u);
  }
}

TEST(Endpoints, DynamicModeFailsWhenEveryPortOfTheSequenceIsHeld) {
  struct Case {
    uint32_t low, high;
    int ports;
  };
  // One port left below 65536 (the 65000 edge: 69096 is out of range), and two.
  const Case cases[] = {{65000, 65535, 1}, {61440, 65535, 1}, {57344, 61439, 2}};
  // The sequence ends where the next step would pass 65535: 61440 + 4096 is already 65536, so one
  // held port blocks it, while from 57344 the port 61440 must be held too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.low);
    Holders holders;
    uint16_t base = 0;
    ASSERT_TRUE(HoldSequence(c.low, c.high, c.ports, &base, &holders));
    const int32_t balance = SocketStartupBalance();
    uint16_t port = base;
    EXPECT_EQ(OpenEndpoints(kBindDynamic, &port, 1), kAddrInUse);
    EXPECT_EQ(port, base);
    EXPECT_EQ(SocketStartupBalance(), balance);
    ExpectClosed();
  }
}

// What the system grants a fresh socket's buffer asked for size bytes.
int32_t GrantedFor(SocketBuffer which, int32_t size) {
  // Does no socket startup of its own; both tests call it while endpoints are open.
  SocketHandle socket = kNoSocket;
  if (CreateUdpSocket(&socket) != 0) return -1;
  int32_t granted = 0;
  SetSocketBufferSize(socket, which, size);
  GetSocketBufferSize(socket, which, &granted);
  CloseSocket(socket);
  return granted;
}

TEST(Endpoints, ReceivePortZeroLeavesThePortToTheSystem) {
  uint16_t port = 0;
  ASSERT_EQ(OpenEndpoints(kBindFixed, &port, 1), 0u);
  // The system's choice is not reported back: the caller's variable and boundReceivePort both stay
  // 0, and only the socket knows its port.
  EXPECT_EQ(port, 0);
  EXPECT_EQ(transportState.boundReceivePort, 0);
  EXPECT_NE(LocalReceivePort(), 0);
  // The packet buffer follows the send buffer's first size, not its burst
  // size.
  const int32_t sendSize = GrantedFor(SocketBuffer::kSend, kRequestedSocketBufferSize);
  ASSERT_GT(sendSize, 0);
  EXPECT_EQ(transportState.packetBufferSize, static_cast<uint32_t>(sendSize) + 10);
  const SocketHandle before = transportState.receiveSocket;
  DiscardWaitingDatagrams();
  EXPECT_EQ(transportState.receiveSocket, before);
  EXPECT_EQ(CloseEndpoints(), 0u);
}

TEST(Endpoints, PacketBufferIsLargerSocketBufferPlusMargin) {
  uint16_t port = FreePort();
  ASSERT_EQ(OpenEndpoints(kBindFixed, &port, 1), 0u);
  // The sizes granted for the first request make the packet buffer.
  const int32_t sendSize = GrantedFor(SocketBuffer::kSend, kRequestedSocketBufferSize);
  const int32_t receiveSize = GrantedFor(SocketBuffer::kReceive, kRequestedSocketBufferSize);
  EXPECT_GE(receiveSize, 65536);
  // With a fixed port the larger of the two grants counts; if 131072 were granted for sending and
  // 65536 for receiving, the packet buffer would be 131082 bytes.
  const int32_t larger = sendSize > receiveSize ? sendSize : receiveSize;
  EXPECT_EQ(transportState.packetBufferSize, static_cast<uint32_t>(larger) + 10);
  // The burst request then never leaves a socket with less.
  int32_t sendNow = 0;
  int32_t receiveNow = 0;
  GetSocketBufferSize(transportState.sendSocket, SocketBuffer::kSend, &sendNow);
  GetSocketBufferSize(transportState.receiveSocket, SocketBuffer::kReceive, &receiveNow);
  EXPECT_GE(sendNow, sendSize);
  EXPECT_GE(receiveNow, receiveSize);
  EXPECT_EQ(CloseEndpoints(), 0u);
}

TEST(Endpoints, DiscardDropsWaitingDatagramsAndKeepsTheSocket) {
  test::TestPeer peer(1);
  ASSERT_TRUE(peer.IsOpen());
  uint16_t port = FreePort();
  ASSERT_EQ(OpenEndpoints(kBindFixed, &port, peer.Port()), 0u);
  ASSERT_EQ(peer.Send({1, 2, 3}, port), 0u);
  // Delivery takes a moment even on loopback. Without this wait the discard could find an empty
  // queue and the test would prove nothing.
  const uint32_t start = RealClockMs();
  while (PendingBytes() == 0 && RealClockMs() - start < 2000) SleepMs(1);
  ASSERT_GT(PendingBytes(), 0u);

  // The identity is compared because a socket that was closed and created anew can get the same
  // handle value.
  const std::string before = test::SocketIdentity(transportState.receiveSocket);
  DiscardWaitingDatagrams();
  EXPECT_EQ(PendingBytes(), 0u);
  EXPECT_EQ(test::SocketIdentity(transportState.receiveSocket), before);
  EXPECT_EQ(LocalReceivePort(), port);
  EXPECT_EQ(transportState.boundReceivePort, port);
  // Receiving 4, 5, 6 next shows both that the socket still works and that 1, 2, 3 is gone.
  ASSERT_EQ(peer.Send({4, 5, 6}, port), 0u);
  test::ReceivedFrame frame = test::ReceiveWithin(2000);
  EXPECT_EQ(frame.result, 0u);
  EXPECT_EQ(frame.body, (std::vector<uint8_t>{4, 5, 6}));
  EXPECT_EQ(CloseEndpoints(), 0u);
}

TEST(ResolveHost, ConvertsDottedTextAndLooksUpNames) {
  const int32_t balance = SocketStartupBalance();
  EXPECT_EQ(ResolveHost("10.1.2.3"), MakeAddress(10, 1, 2, 3));
  EXPECT_EQ(ResolveHost("127.0.0.1"), MakeAddress(127, 0, 0, 1));
  EXPECT_EQ(ResolveHost("255.255.255.255"), MakeAddress(255, 255, 255, 255));
  EXPECT_EQ(ResolveHost("localhost"), MakeAddress(127, 0, 0, 1));
  EXPECT_EQ(ResolveHost(nullptr), 0u);
  EXPECT_EQ(ResolveHost(""), 0u);
  // A name with an empty label is refused by the resolver before any query
  // leaves; the answer comes at once.
  const uint32_t start = RealClockMs();
  EXPECT_EQ(ResolveHost("no..such.host.invalid"), 0u);
  EXPECT_LT(RealClockMs() - start, 10000u);
  // Forms that the system's conversion would read as some address are
  // no host's: nothing is looked up for them.
  for (const char* text : {"1000", "127.1", "0x7f.1", "0x7f000001", "300.1.1.1"}) {
    EXPECT_EQ(ResolveHost(text), 0u) << text;
  }
  EXPECT_EQ(SocketStartupBalance(), balance);
}

TEST(HostText, FourDottedDecimalNumbersOrANameWithALetter) {
  struct Case {
    const char* text;
    bool host;
  };
  const Case cases[] = {
      {"10.1.2.3", true},       {"0.0.0.0", true},       {"255.255.255.255", true},
      {"010.1.2.3", true},      {"localhost", true},     {"host-1.example", true},
      {"1e100.net", true},      {"abc", true},           {"a.1", true},
      {"1000", false},          {"1.2.3", false},        {"127.1", false},
      {"1.2.3.4.", false},      {"300.1.1.1", false},    {"1.2.3.4.5", false},
      {"1.2.3.1000", false},    {"0x7f.1", false},       {"0x7f000001", false},
      {"0XAB.0.0.1", false},    {"0x", false},           {".", false},
      {"", false},              {" ", false},            {"-1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsHostText(c.text), c.host) << '"' << c.text << '"';
  EXPECT_FALSE(IsHostText(nullptr));
}

}  // namespace
}  // namespace tarn
