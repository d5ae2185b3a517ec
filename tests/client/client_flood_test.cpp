// A joined client under a flood of garbage from strangers: its messages still
// leave and the host's echoes still arrive, and closing returns promptly,
// because each pass reads a bounded batch before it does its work.
//
// Under a flood the socket is full between passes, so any one answer of the
// host may be dropped by the system before the library sees it; the closing
// tests therefore close a session that the host has ended, whose leave needs
// no answer, and measure only how soon the client's thread sees its stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "api/network_threads.h"
#include "client/client_test_fixture.h"
#include "client/join.h"
#include "discovery/session_list.h"
#include "client/client_messages.h"

namespace tarn::test {
namespace {

const uint8_t kApp[16] = {0xF1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kInstance[16] = {0xF2, 0x22, 0x33, 0x44, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1};
// Far more than any wait of a pass, and room for a loaded 2-core machine
// running the flood under wine (a close took 245 ms there); a close held in
// the drain took seconds.
constexpr uint32_t kCloseBoundMs = 600;
constexpr uint32_t kFlooders = 4;
// Damaged frames long enough that checking one costs the library more than
// sending one costs a stranger.
constexpr size_t kGarbageBytes = 4000;

class ClientFlood : public ClientFixture {
 protected:
  void TearDown() override {
    StopFlood();
    StopHost();
    ClientFixture::TearDown();
  }

  // Joins the fake host's session, then lets a thread play the host: it
  // echoes every MSG_DATA and answers every leave.
  void JoinAndServe() {
    SessionDesc found{};
    found.size = 256;
    std::memcpy(found.instanceGuid, kInstance, 16);
    std::memcpy(found.applicationGuid, kApp, 16);
    StoreSession(State().enumeration, found, HostAddress(), State().startup.serverIp.load());
    SessionDesc want = found;
    ASSERT_EQ(JoinSession(&want), TARN_ERR_JOIN_PENDING);
    Bytes request;
    const uint32_t start = RealClockMs();
    while (TypeOf(request) != MSG_JOIN_REQUEST && RealClockMs() - start < 3000) {
      request = HostReceives(100);
    }
    ASSERT_EQ(TypeOf(request), MSG_JOIN_REQUEST);
    Host().Send(Message([](uint8_t* o, uint32_t r) {
                  return BuildJoinReply(o, r, kJoinAccepted, kJoinReasonNone, 0x10000);
                }),
                libraryPort_);
    uint32_t result = TARN_ERR_JOIN_PENDING;
    while (result == TARN_ERR_JOIN_PENDING && RealClockMs() - start < 5000) {
      SleepMs(5);
      result = JoinSession(&want);
    }
    ASSERT_EQ(result, TARN_OK);
    hostStop_ = 0;
    host_ = std::thread([this] {
      while (hostStop_.load() == 0) {
        auto frame = Host().Receive(5);
        if (!frame || !frame->intact) continue;
        const uint16_t type = TypeOf(frame->body);
        if (type == MSG_DATA) Host().Send(frame->body, libraryPort_);
        if (type == MSG_LEAVE_SESSION) {
          Host().Send(Message([](uint8_t* o, uint32_t r) { return BuildLeaveSessionReply(o, r, 0); }),
                      libraryPort_);
        }
      }
    });
  }

  // Strangers send damaged frames at the library's port as fast as they can.
  void StartFlood() {
    for (uint32_t i = 0; i < kFlooders; ++i) {
      flooders_.emplace_back([this, i] {
        TestPeer stranger(static_cast<uint8_t>(3 + i), 0);
        Bytes garbage(kGarbageBytes, 0x5A);
        garbage[0] = 0xDE;
        while (floodStop_.load() == 0) stranger.SendRaw(garbage, libraryPort_);
      });
    }
    // Long enough for the socket to be full.
    SleepMs(100);
  }
  void StopFlood() {
    floodStop_ = 1;
    for (std::thread& t : flooders_) t.join();
    flooders_.clear();
  }
  void StopHost() {
    hostStop_ = 1;
    if (host_.joinable()) host_.join();
  }

  // Sends a message every 10 ms for up to 2 s and counts the echoes that
  // come back meanwhile.
  uint32_t EchoesWithin2s() {
    Bytes buffer(65536);
    uint32_t echoes = 0;
    const uint8_t payload[4] = {9, 8, 7, 6};
    const uint32_t start = RealClockMs();
    while (echoes < 3 && RealClockMs() - start < 2000) {
      tarn_SendToServer(payload, sizeof payload);
      SleepMs(10);
      uint32_t size = 0;
      uint32_t tag = 0;
      while (ClientTakeMessage(buffer.data(), &size, &tag) == TARN_OK) {
        if (size == sizeof payload && std::memcmp(buffer.data(), payload, size) == 0) echoes += 1;
      }
    }
    return echoes;
  }

  // The host ends the session; the client still has to close it.
  void HostEndsTheSession() {
    StopHost();
    Host().Send(Message([](uint8_t* o, uint32_t r) { return BuildSessionClosed(o, r); }),
                libraryPort_);
    const uint32_t start = RealClockMs();
    while (State().client.sessionLost.load() == 0 && RealClockMs() - start < 3000) SleepMs(1);
    ASSERT_EQ(State().client.sessionLost.load(), 1u);
  }

  // How long the call took while the flood ran. A call held by the flood is
  // let go by stopping the flood after a few seconds, and fails the bound.
  template <typename Call>
  uint32_t MillisecondsUnderFlood(Call call) {
    const uint32_t start = RealClockMs();
    std::future<uint32_t> done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(3)) != std::future_status::ready) StopFlood();
    EXPECT_EQ(done.get(), TARN_OK);
    return RealClockMs() - start;
  }

  std::thread host_;
  std::atomic<uint32_t> hostStop_{0};
  std::vector<std::thread> flooders_;
  std::atomic<uint32_t> floodStop_{0};
};

TEST_F(ClientFlood, TheHostsEchoesStillArrive) {
  JoinAndServe();
  StartFlood();
  EXPECT_GT(EchoesWithin2s(), 0u);
}

TEST_F(ClientFlood, CloseSessionAndCloseReturnPromptly) {
  JoinAndServe();
  HostEndsTheSession();
  StartFlood();
  EXPECT_LE(MillisecondsUnderFlood([] { return tarn_CloseSession(); }), kCloseBoundMs);
  EXPECT_EQ(State().session.inSession.load(), 0u);

  StopFlood();
  floodStop_ = 0;
  JoinAndServe();
  HostEndsTheSession();
  StartFlood();
  EXPECT_LE(MillisecondsUnderFlood([] { return tarn_Close(); }), kCloseBoundMs);
  ASSERT_EQ(Init(), TARN_OK);
}

}  // namespace
}  // namespace tarn::test
