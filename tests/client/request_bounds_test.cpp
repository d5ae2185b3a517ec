// How long the exported functions hold a client's caller: a create answered
// at once returns at once, and with the host gone every export returns
// within the bound that tarn.h gives it, the long ones on the tests' clock.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "client/client_test_fixture.h"
#include "client/client_thread.h"
#include "client/join.h"
#include "client/request_kinds.h"
#include "messaging/link.h"

namespace tarn::test {
namespace {

PlayerDesc Named(const char* name) {
  PlayerDesc d{};
  std::strncpy(d.name, name, sizeof d.name - 1);
  return d;
}

// A joined session whose ClientThread is the real one, on the real clock.
class ClientRequests : public ClientFixture {
 protected:
  void BecomeClientOfHost() {
    State().join.joinTarget = HostAddress();
    ASSERT_EQ(BecomeClient(), TARN_OK);
  }
};

TEST_F(ClientRequests, CreateAnsweredAtOnceReturnsAtOnce) {
  BecomeClientOfHost();
  // The host answers every request as it arrives.
  std::atomic<bool> stop{false};
  std::thread host([&] {
    while (!stop.load()) {
      const Bytes b = HostReceives(20);
      Bytes reply;
      if (TypeOf(b) == MSG_CREATE_PLAYER) {
        reply = Message([](uint8_t* o, uint32_t r) { return BuildCreatePlayerReply(o, r, 0, 0x10001); });
      } else if (TypeOf(b) == MSG_LEAVE_SESSION) {
        reply = Message([](uint8_t* o, uint32_t r) { return BuildLeaveSessionReply(o, r, 0); });
      }
      if (!reply.empty()) Host().Send(reply, libraryPort_);
    }
  });
  PlayerDesc desc = Named("quick");
  for (int round = 0; round < 3; ++round) {
    PlayerId id = 0;
    const uint32_t start = RealClockMs();
    EXPECT_EQ(tarn_CreatePlayer(&id, &desc, 0), TARN_OK);
    // Generous: the request leaves at once, and the answer ends the wait.
    EXPECT_LT(RealClockMs() - start, 100u) << "round " << round;
    EXPECT_EQ(id, 0x10001u);
  }
  EXPECT_EQ(tarn_CloseSession(), TARN_OK);
  stop = true;
  host.join();
}

// The ClientThread's own steps with the tests' clock standing in for time:
// each pass of a pending request takes one pass interval of that clock and
// almost no real time, so that the longest bound runs in moments. With
// nothing pending the clock stands, so the host's silence is counted only
// while a call waits.
void SteppedClientMain() {
  ClientBlock& c = State().client;
  BeginClientLoop();
  while (!StopRequested(c.link.thread)) {
    if (AnyRequestPending(c)) {
      gTestClockMs += kClientPassMs;
    } else {
      SleepMs(1);
    }
    ClientWake(NowMs());
  }
  EndLink(c.link);
}

struct Bound {
  const char* name;
  std::function<uint32_t()> call;
  // The most that the call may take on the tests' clock: 0 for a call that
  // hands no work to the ClientThread.
  uint32_t clockMs;
};
void PrintTo(const Bound& bound, std::ostream* out) { *out << bound.name; }

// The bounds that tarn.h gives: a create ends within 5 s, a destroy and a
// leave (also the leave of a close) within 76 passes; the others never wait
// for the network.
constexpr uint32_t kCreateBoundMs = 5000;
constexpr uint32_t kLeaveBoundMs = 76 * kClientPassMs;

const uint8_t kData[4] = {1, 2, 3, 4};
SessionDesc Sized() {
  SessionDesc d{};
  d.size = TARN_SESSION_DESC_SIZE;
  return d;
}
SessionDesc gDesc = Sized();
PlayerDesc gPlayer{};
PlayerId gId = 0;
PlayerDesc gOut{};
uint32_t gPort = 0;
std::vector<uint8_t> gBuffer(TARN_MAX_PAYLOAD);
uint32_t gSize = 0;
uint32_t gTag = 0;
void TARN_CALL IgnoreSession(SessionDesc*, uint32_t) {}

const Bound kBounds[] = {
    {"CreatePlayer", [] { return tarn_CreatePlayer(&gId, &gPlayer, 0); }, kCreateBoundMs},
    {"DestroyPlayer", [] { return tarn_DestroyPlayer(0x10000); }, kLeaveBoundMs},
    {"CloseSession", [] { return tarn_CloseSession(); }, kLeaveBoundMs},
    {"CloseTCPIP", [] { return tarn_CloseTCPIP(); }, kLeaveBoundMs},
    {"Close", [] { return tarn_Close(); }, kLeaveBoundMs},
    {"Init", [] { return tarn_Init(); }, kLeaveBoundMs},
    {"InitTCPIP", [] { return tarn_InitTCPIP("127.0.0.2"); }, 0},
    {"SetPorts", [] { return tarn_SetPorts(0, 9); }, 0},
    {"SetDynamicPortUsage", [] { return tarn_SetDynamicPortUsage(1); }, 0},
    {"GetRecvPort", [] { return tarn_GetRecvPort(&gPort); }, 0},
    {"EnableServerCompression", [] { return tarn_EnableServerCompression(1); }, 0},
    {"EnableClientCompression", [] { return tarn_EnableClientCompression(1); }, 0},
    {"EnableLogFile", [] { return tarn_EnableLogFile(nullptr, 0); }, 0},
    {"LoadIPFilterFile", [] { return tarn_LoadIPFilterFile("/nonexistent/tarn-filter"); }, 0},
    {"EnumSessions", [] { return tarn_EnumSessions(&gDesc, 0, IgnoreSession, 0, 0); }, 0},
    {"StopEnumSessions", [] { return tarn_StopEnumSessions(); }, 0},
    {"JoinSession", [] { return tarn_JoinSession(&gDesc); }, 0},
    {"CancelJoin", [] { return tarn_CancelJoin(); }, 0},
    {"HostSession", [] { return tarn_HostSession(&gDesc); }, 0},
    {"GetPlayerName", [] { return tarn_GetPlayerName(0x10000, &gOut); }, 0},
    {"GetServerId", [] { return tarn_GetServerId(&gId); }, 0},
    {"GetMessage", [] { return tarn_GetMessage(gBuffer.data(), &gSize, &gTag); }, 0},
    {"SendToClient", [] { return tarn_SendToClient(kData, 4, 0x10000); }, 0},
    {"SendToServer", [] { return tarn_SendToServer(kData, 4); }, 0},
};

class VanishedHost : public ClientFixture, public ::testing::WithParamInterface<Bound> {};

TEST_P(VanishedHost, EveryExportReturnsWithinItsBound) {
  LibraryState& s = State();
  UseTestClock(1000);
  s.session.hostAddress = HostAddress();
  s.client.serverDataAddress = HostAddress();
  CreateRing(s.client.link.incoming);
  CreateRing(s.client.link.outgoing);
  ASSERT_EQ(StartLibraryThread(s.client.link.thread, SteppedClientMain, transportState.waker), TARN_OK);
  s.session.role.store(kRoleClient);
  s.session.inSession.store(1);
  // Whatever is sent now reaches no one.
  host_.reset();

  const Bound& bound = GetParam();
  const uint32_t start = gTestClockMs.load();
  auto call = std::async(std::launch::async, bound.call);
  // In real time only a stuck call takes this long.
  ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready) << bound.name;
  call.get();
  const uint32_t took = gTestClockMs.load() - start;
  EXPECT_LE(took, bound.clockMs) << bound.name;
  // A call with a bound did wait for the host that is gone.
  if (bound.clockMs != 0) {
    EXPECT_GT(took, 0u) << bound.name;
  }
}

INSTANTIATE_TEST_SUITE_P(All, VanishedHost, ::testing::ValuesIn(kBounds),
                         [](const ::testing::TestParamInfo<Bound>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tarn::test
