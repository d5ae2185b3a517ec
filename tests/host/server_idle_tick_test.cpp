// The idle tick: silent clients, with a player or without, are dropped at
// the 121st tick, MSG_DATA keeps them, and the tick follows the 32-bit clock
// across its wrap.
#include <gtest/gtest.h>

#include <atomic>

#include "host/server_thread.h"
#include "hosted_session.h"
#include "support/test_clock.h"

namespace tarn::test {
namespace {

const uint32_t kA = LoopbackAddress(30);
const uint32_t kB = LoopbackAddress(31);

void Tick(uint32_t times) {
  for (uint32_t i = 0; i < times; ++i) {
    std::lock_guard<std::mutex> hold(State().host.lock);
    ServerIdleTick();
  }
}

using ServerIdleTicks = HostedSessionTest;

TEST_F(ServerIdleTicks, SilentClientWithAPlayerIsDroppedAtThe121stTick) {
  HostCaptured(4);
  const PlayerId id = JoinWithPlayer(kA);
  DrainIncoming();
  Deliver(DataMessage({1}), kA);
  DrainIncoming();
  Tick(120);
  EXPECT_EQ(Client(kA).idleTicks, 120u);
  EXPECT_TRUE(DrainIncoming().empty());
  Tick(1);
  EXPECT_EQ(Client(kA).inUse, 0u);
  std::vector<Incoming> incoming = DrainIncoming();
  ASSERT_EQ(incoming.size(), 1u);
  EXPECT_EQ(TypeOf(incoming[0].bytes), MSG_PLAYER_DESTROYED);
  EXPECT_EQ(U32At(incoming[0].bytes, 4), id);
  // The client is not told.
  EXPECT_TRUE(FrameCapture::Take().empty());
}

TEST_F(ServerIdleTicks, DataWithinEvery120TicksKeepsAClient) {
  HostCaptured(4);
  JoinWithPlayer(kA);
  for (int round = 0; round < 4; ++round) {
    Tick(120);
    // Requests are no sign of life; only MSG_DATA is.
    Deliver(CreateRequest("again"), kA);
    Deliver(JoinRequest(), kA);
    EXPECT_EQ(Client(kA).idleTicks, 120u);
    Deliver(DataMessage({}), kA);
    Deliver(Bytes{0x80, 0x10, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kA);
  }
  EXPECT_EQ(Client(kA).inUse, 1u);
}

TEST_F(ServerIdleTicks, ClientWithoutAPlayerIsDroppedAt121TicksAfterItsJoin) {
  HostCaptured(4);
  // One forged join would otherwise hold its entry for as long as the host
  // runs. B creates its player in time, and is then silent.
  ASSERT_EQ(U16At(Answer(JoinRequest(), kA), 4), kJoinAccepted);
  ASSERT_EQ(U16At(Answer(JoinRequest(), kB), 4), kJoinAccepted);
  Tick(100);
  ASSERT_EQ(U32At(Answer(CreateRequest("late"), kB), 4), kRequestDone);
  DrainIncoming();
  Tick(20);
  EXPECT_EQ(Client(kA).inUse, 1u);
  Tick(1);
  EXPECT_EQ(Client(kA).inUse, 0u);
  EXPECT_TRUE(DrainIncoming().empty());
  // The freed entry takes a new join; B idles out on its own count.
  EXPECT_EQ(U16At(Answer(JoinRequest(), kA), 4), kJoinAccepted);
  EXPECT_EQ(Client(kB).inUse, 1u);
  Tick(100);
  EXPECT_EQ(Client(kB).inUse, 0u);
  EXPECT_EQ(Client(kA).inUse, 1u);
}

TEST_F(ServerIdleTicks, PlayerDestroyedByTheHostStillLetsItsClientIdleOut) {
  HostCaptured(4);
  const PlayerId id = JoinWithPlayer(kA);
  ASSERT_EQ(tarn_DestroyPlayer(id), TARN_OK);
  // Its data have no player to carry them and keep nothing alive; a new
  // player would.
  Tick(100);
  Deliver(DataMessage({1}), kA);
  Tick(21);
  EXPECT_EQ(Client(kA).inUse, 0u);
  ASSERT_EQ(tarn_DestroyPlayer(JoinWithPlayer(kB)), TARN_OK);
  Tick(100);
  ASSERT_EQ(U32At(Answer(CreateRequest("b again"), kB), 4), kRequestDone);
  Tick(120);
  EXPECT_EQ(Client(kB).inUse, 1u);
}

// The tick decision alone, on the real tables; lastIdleTick belongs to the
// ServerThread, so these run without one.
class IdleTickClock : public ::testing::Test {
 protected:
  void SetUp() override {
    State().session.hostedDesc.maxPlayers = 2;
    State().host.clientTable = clients;
    State().host.playerTable = players;
    clients[0] = ClientRecord{1, kA, 0, 1, 1, 0, 0, 0};
  }
  void TearDown() override {
    State().host.clientTable = nullptr;
    State().host.playerTable = nullptr;
    State().session.hostedDesc = SessionDesc{};
  }
  ClientRecord clients[2] = {};
  PlayerRecord players[2] = {};
};

TEST_F(IdleTickClock, TicksAfterMoreThanOneSecondAcrossTheWrap) {
  struct Case {
    uint32_t last;
    uint32_t now;
    bool ticks;
  };
  const Case cases[] = {
      {1000, 2000, false},       {1000, 2001, true},        {0xFFFFFE00, 0x000001E8, false},
      {0xFFFFFE00, 0x000001E9, true}, {0xFFFFFFFF, 0x000003E8, true}, {5000, 5000, false},
      {0, 0xFFFFFFFF, true},
  };
  for (const Case& c : cases) {
    State().host.lastIdleTick = c.last;
    clients[0].idleTicks = 0;
    RunIdleTickIfDue(c.now);
    EXPECT_EQ(clients[0].idleTicks, c.ticks ? 1u : 0u) << c.last << " " << c.now;
    EXPECT_EQ(State().host.lastIdleTick, c.ticks ? c.now : c.last);
  }
}

class ServerThreadClock : public HostedSessionTest {
 protected:
  void TearDown() override {
    HostedSessionTest::TearDown();
    UseRealClock();
  }
  // Waits (bounded) until the client's idle count reaches the value.
  bool IdleReaches(uint32_t address, uint32_t value) {
    for (int i = 0; i < 400; ++i) {
      if (Client(address).idleTicks == value) return true;
      SleepMs(5);
    }
    return false;
  }
};

TEST_F(ServerThreadClock, ThreadTicksOnTheControlledClockAcrossItsWrap) {
  UseTestClock(0xFFFFFF00u);
  HostCaptured(4);
  JoinWithPlayer(kA);
  // The thread takes its first reading as it starts; give it a few passes.
  SleepMs(50);
  gTestClockMs = 0xFFFFFF00u + 1001u;  // wraps to 0x2E9
  ASSERT_TRUE(IdleReaches(kA, 1));
  gTestClockMs = gTestClockMs + 1000u;  // exactly one second: no tick
  SleepMs(50);
  EXPECT_EQ(Client(kA).idleTicks, 1u);
  gTestClockMs = gTestClockMs + 1u;
  EXPECT_TRUE(IdleReaches(kA, 2));
}

TEST_F(ServerThreadClock, ClientWithoutAPlayerSendingDataIsDroppedAtIts121stTick) {
  UseTestClock(50000);
  HostCaptured(4);
  ASSERT_EQ(U16At(Answer(JoinRequest(), kA), 4), kJoinAccepted);
  SleepMs(50);
  // A second and a little on the clock, and a wake-up that makes the thread
  // read it: one idle tick each. The client sends data every 20 seconds.
  auto tick = [] {
    gTestClockMs = gTestClockMs + kIdleTickIntervalMs + 1;
    RingWaker(transportState.waker);
  };
  for (uint32_t second = 1; second <= kIdleTickLimit; ++second) {
    tick();
    ASSERT_TRUE(IdleReaches(kA, second)) << second;
    if (second % 20 == 0) Deliver(DataMessage({1, 2, 3}), kA);
  }
  tick();
  for (int i = 0; i < 400 && Client(kA).inUse != 0; ++i) SleepMs(5);
  EXPECT_EQ(Client(kA).inUse, 0u);
}

}  // namespace
}  // namespace tarn::test
