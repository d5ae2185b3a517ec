// The host's sends while the socket has no room for them (the test hook
// makes every send find it full, as on an uplink slower than the traffic):
// the application's calls on the host do not wait with them, and closing
// keeps its bound whatever is queued.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "hosted_session.h"
#include "platform/clock.h"
#include "transport/send_at_once.h"

namespace tarn::test {
namespace {

bool NoRoom() { return true; }
// The library's own socket only: the tests' peers send as ever.
bool LibraryHasNoRoom(SocketHandle socket) { return socket == transportState.sendSocket; }

// A call that waited for one send's room would take kSendRoomWaitMs (1 s).
// A quarter of that still catches it, and no scheduling delay of a loaded
// 2-core machine comes near it; unhindered, each call takes microseconds,
// so that the typical call (the median) keeps well within 10 ms.
constexpr uint32_t kLongestCallMs = kSendRoomWaitMs / 4;
constexpr uint32_t kTypicalCallMs = 10;

class HostWithoutSendRoom : public HostedSessionTest {
 protected:
  void TearDown() override {
    StopStranger();
    SetSendRoomFaultForTesting(nullptr);
    SetSendAtOnceFaultForTesting(nullptr);
    HostedSessionTest::TearDown();
  }

  // From here on every frame of the host goes to the wire and finds no room.
  void TakeTheRoomAway() {
    SetHostFrameSinkForTesting(nullptr);
    SetSendAtOnceFaultForTesting(&NoRoom);
    SetSendRoomFaultForTesting(&LibraryHasNoRoom);
  }

  // A stranger that asks for the session over and over, so that the
  // ServerThread is nearly always in an answer's wait for room.
  void StartStranger() {
    stranger_ = std::thread([this] {
      while (!stop_.load()) {
        firstPeer.Send(EnumRequest(), hostPort);
        SleepMs(20);
      }
    });
  }
  void StopStranger() {
    stop_.store(true);
    if (stranger_.joinable()) stranger_.join();
  }

  std::atomic<bool> stop_{false};
  std::thread stranger_;
};

TEST_F(HostWithoutSendRoom, CallsOfTheHostApplicationNeverWaitForTheSocket) {
  HostCaptured(8);
  const PlayerId remote = JoinWithPlayer(LoopbackAddress(7), "remote");
  TakeTheRoomAway();
  StartStranger();
  // The ServerThread takes the first request ahead of any queued message
  // (whose flush would keep it busy in the same way, but not under the lock).
  SleepMs(100);

  const PlayerDesc own = MakePlayerDesc("own");
  const uint8_t payload[4] = {1, 2, 3, 4};
  std::vector<uint32_t> took;
  const auto timed = [&took](auto call) {
    const uint32_t start = RealClockMs();
    call();
    took.push_back(RealClockMs() - start);
  };
  // Longer than one wait for room, so that calls fall into every part of it.
  const uint32_t start = RealClockMs();
  while (RealClockMs() - start < kSendRoomWaitMs * 3 / 2) {
    PlayerId id = 0;
    PlayerDesc desc = own;
    timed([&] { EXPECT_EQ(tarn_CreatePlayer(&id, &desc, 0), TARN_OK); });
    PlayerDesc named{};
    timed([&] { EXPECT_EQ(tarn_GetPlayerName(remote, &named), TARN_OK); });
    timed([&] { EXPECT_EQ(tarn_SendToClient(payload, sizeof payload, remote), TARN_OK); });
    timed([&] { EXPECT_EQ(tarn_DestroyPlayer(id), TARN_OK); });
    SleepMs(5);
  }
  ASSERT_FALSE(took.empty());
  std::sort(took.begin(), took.end());
  EXPECT_LT(took.back(), kLongestCallMs);
  EXPECT_LT(took[took.size() / 2], kTypicalCallMs) << "of " << took.size() << " calls";
  DrainIncoming();

  // Hundreds of messages wait, each of which would wait a second for room;
  // the closing notice to the remote player's client waits its own bound.
  StopStranger();
  const uint32_t closing = RealClockMs();
  EXPECT_EQ(tarn_CloseSession(), TARN_OK);
  EXPECT_LT(RealClockMs() - closing, kSendRoomWaitMs * 3 / 2);
}

}  // namespace
}  // namespace tarn::test
