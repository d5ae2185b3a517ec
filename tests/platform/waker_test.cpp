#include "platform/waker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "platform/wake_gate.h"

namespace tarn {
namespace {

// A started socket interface and a waker; Windows needs the one for the other.
class WakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SocketStartup(), 0u);
    ASSERT_EQ(CreateWaker(&waker), 0u);
    ASSERT_NE(waker.handle, kNoSocket);
  }
  void TearDown() override {
    CloseWaker(&waker);
    SocketCleanup();
  }

  Waker waker;
};

// Generous bounds: the wait must neither return early on nothing nor hang.
constexpr uint32_t kShortWaitMs = 30;
constexpr uint32_t kLongWaitMs = 10000;

TEST_F(WakerTest, WaitWithNothingToReportLastsItsTime) {
  const uint32_t start = RealClockMs();
  const WaitResult r = WaitForSocketOrWaker(kNoSocket, waker, kShortWaitMs);
  const uint32_t elapsed = RealClockMs() - start;
  EXPECT_FALSE(r.rung);
  EXPECT_FALSE(r.socketReadable);
  EXPECT_GE(elapsed + 2, kShortWaitMs);  // the millisecond clocks round
  EXPECT_LT(elapsed, kLongWaitMs);
}

TEST_F(WakerTest, RingsBeforeTheWaitWakeItOnceAndAreThenCleared) {
  for (int i = 0; i < 5; ++i) RingWaker(waker);
  const WaitResult r = WaitForSocketOrWaker(kNoSocket, waker, kLongWaitMs);
  EXPECT_TRUE(r.rung);
  EXPECT_FALSE(r.socketReadable);
  EXPECT_FALSE(WaitForSocketOrWaker(kNoSocket, waker, 0).rung);
  RingWaker(waker);  // and it rings again afterwards
  EXPECT_TRUE(WaitForSocketOrWaker(kNoSocket, waker, kLongWaitMs).rung);
}

TEST_F(WakerTest, ARingFromAnotherThreadEndsAWaitInProgress) {
  std::thread ringer([this] {
    SleepMs(20);
    RingWaker(waker);
  });
  const uint32_t start = RealClockMs();
  const WaitResult r = WaitForSocketOrWaker(kNoSocket, waker, kLongWaitMs);
  const uint32_t elapsed = RealClockMs() - start;
  ringer.join();
  EXPECT_TRUE(r.rung);
  EXPECT_LT(elapsed, kLongWaitMs / 2);
}

TEST_F(WakerTest, ADatagramOnTheSocketEndsTheWaitAndLeavesTheRingAlone) {
  SocketHandle receiver = kNoSocket;
  SocketHandle sender = kNoSocket;
  ASSERT_EQ(CreateUdpSocket(&receiver), 0u);
  ASSERT_EQ(CreateUdpSocket(&sender), 0u);
  const uint32_t loopback = MakeAddress(127, 0, 0, 1);
  ASSERT_EQ(BindSocket(receiver, loopback, 0), 0u);
  uint16_t port = 0;
  ASSERT_EQ(GetLocalPort(receiver, &port), 0u);

  EXPECT_FALSE(WaitForSocketOrWaker(receiver, waker, 0).socketReadable);
  const uint8_t byte = 7;
  ASSERT_EQ(SendDatagram(sender, &byte, 1, loopback, port), 0u);
  const WaitResult r = WaitForSocketOrWaker(receiver, waker, kLongWaitMs);
  EXPECT_TRUE(r.socketReadable);
  EXPECT_FALSE(r.rung);
  // Unread, the datagram keeps the socket readable; a ring shows beside it.
  RingWaker(waker);
  const WaitResult both = WaitForSocketOrWaker(receiver, waker, kLongWaitMs);
  EXPECT_TRUE(both.socketReadable);
  EXPECT_TRUE(both.rung);
  CloseSocket(sender);
  CloseSocket(receiver);
}

bool NoRoomAnywhere(SocketHandle) { return true; }

TEST_F(WakerTest, ASendSocketWithRoomEndsTheWaitUnlessTheHookTakesTheRoomAway) {
  SocketHandle sender = kNoSocket;
  ASSERT_EQ(CreateUdpSocket(&sender), 0u);
  const WaitResult r = WaitForSocketOrWaker(kNoSocket, waker, kLongWaitMs, sender);
  EXPECT_TRUE(r.sendWritable);
  EXPECT_FALSE(r.rung);
  EXPECT_FALSE(r.socketReadable);
  // The hook's socket has room that no send sees: the wait leaves it alone
  // and lasts a slice at most, after which its waiter tries again.
  SetSendRoomFaultForTesting(&NoRoomAnywhere);
  const uint32_t start = RealClockMs();
  const WaitResult faulted = WaitForSocketOrWaker(kNoSocket, waker, kLongWaitMs, sender);
  const uint32_t elapsed = RealClockMs() - start;
  SetSendRoomFaultForTesting(nullptr);
  EXPECT_FALSE(faulted.sendWritable);
  EXPECT_LT(elapsed, kLongWaitMs / 2);
  // A last look that finds work reports the socket as one to try.
  WakeGate gate;
  EXPECT_TRUE(WaitForWork(kNoSocket, waker, gate, kLongWaitMs, [] { return true; }, sender).sendWritable);
  EXPECT_FALSE(WaitForWork(kNoSocket, waker, gate, 0, [] { return true; }).sendWritable);
  CloseSocket(sender);
}

TEST_F(WakerTest, ClosingTwiceAndRingingAClosedWakerDoNothing) {
  CloseWaker(&waker);
  EXPECT_EQ(waker.handle, kNoSocket);
  CloseWaker(&waker);
  RingWaker(waker);
  EXPECT_FALSE(WaitForSocketOrWaker(kNoSocket, waker, 0).rung);
}

TEST(WakeGate, OnlyOneQueuerRingsPerWaitAndNoneWhileTheThreadWorks) {
  WakeGate gate;
  EXPECT_FALSE(gate.TakeWaiter());  // the thread is working
  gate.BeginWait();
  int rings = 0;
  for (int i = 0; i < 1000; ++i) rings += gate.TakeWaiter() ? 1 : 0;
  EXPECT_EQ(rings, 1);
  gate.EndWait();
  EXPECT_FALSE(gate.TakeWaiter());
  gate.BeginWait();
  gate.EndWait();  // the last look found work: nobody rings
  EXPECT_FALSE(gate.TakeWaiter());
}

TEST_F(WakerTest, WaitForWorkReturnsAtOnceWhenTheLastLookFindsWork) {
  WakeGate gate;
  bool asked = false;
  const WaitResult r = WaitForWork(kNoSocket, waker, gate, kLongWaitMs, [&] {
    asked = true;
    return true;
  });
  EXPECT_TRUE(asked);
  EXPECT_TRUE(r.rung);
  EXPECT_FALSE(gate.TakeWaiter());
}

// A producer publishes bursts of one to three items, notifying after each,
// and waits until the consumer took the burst, so that the consumer is about
// to wait, or waiting, whenever work comes. A lost wake-up would show as a
// wait that ran out its long time while work was queued.
TEST_F(WakerTest, NoWakeUpIsLostBetweenAProducerAndAWaitingThread) {
#if defined(__SANITIZE_THREAD__)
  constexpr uint32_t kItems = 3000;
#else
  constexpr uint32_t kItems = 20000;
#endif
  WakeGate gate;
  std::atomic<uint32_t> queued{0};
  std::atomic<uint32_t> taken{0};
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    uint32_t i = 0;
    while (i < kItems && !stop.load(std::memory_order_relaxed)) {
      const uint32_t burst = 1 + i % 3;
      for (uint32_t k = 0; k < burst && i < kItems; ++k) {
        queued.store(++i, std::memory_order_release);
        NotifyQueued(gate, waker);
      }
      while (taken.load(std::memory_order_acquire) != i && !stop.load(std::memory_order_relaxed)) {
        std::this_thread::yield();
      }
    }
  });
  uint32_t consumed = 0;
  uint32_t timedOut = 0;
  while (consumed < kItems && timedOut == 0) {
    const WaitResult r = WaitForWork(kNoSocket, waker, gate, kLongWaitMs, [&] {
      return queued.load(std::memory_order_acquire) != consumed;
    });
    if (!r.rung && !r.socketReadable) ++timedOut;
    consumed = queued.load(std::memory_order_acquire);
    taken.store(consumed, std::memory_order_release);
  }
  stop.store(true, std::memory_order_relaxed);
  producer.join();
  EXPECT_EQ(timedOut, 0u);
  EXPECT_EQ(consumed, kItems);
}

}  // namespace
}  // namespace tarn
