// Through the real libraries: this process hosts a session with channels and
// starts itself as the client; each side sends reliable-ordered messages on
// two channels, most of them split and one of 1 MiB, and must receive the
// other's once each, whole, in order per channel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/child_scenario.h"
#include "support/port_holder.h"
#include "support/session_join.h"
#include "tarn/channels.h"
#include "tarn/tarn.h"

namespace {

using Clock = std::chrono::steady_clock;
using tarn::test::Arg;
using tarn::test::ReadFileText;

const uint8_t kApp[16] = {0xC4, 0xA7, 0x2E, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
const uint8_t kInstance[16] = {0xC4, 0xA7, 0x2E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x28};
constexpr uint32_t kMessages = 400;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Message i: its number, then bytes of its low byte: mostly a few pieces
// long, and message 7 the longest there is.
std::vector<uint8_t> MessageFor(uint32_t i) {
  std::vector<uint8_t> m(i == 7 ? TARNCH_MAX_RELIABLE_MESSAGE : 4 + (i * 37) % 3000, static_cast<uint8_t>(i));
  std::memcpy(m.data(), &i, 4);
  return m;
}

// One side's traffic: sends its messages to `peer` as the queue takes them,
// checks what arrives, and reports when both directions are done.
struct Exchange {
  PlayerId peer = 0;
  bool peerKnown = false;
  uint32_t sent = 0;
  uint32_t next[2] = {0, 1};  // the next number expected per channel
  uint32_t received = 0;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(TARNCH_MAX_RELIABLE_MESSAGE);

  void Step(bool host) {
    ASSERT_EQ(tarnch_Update(), TARNCH_OK);
    while (peerKnown && sent < kMessages) {
      const std::vector<uint8_t> m = MessageFor(sent);
      const uint32_t r = tarnch_Send(peer, sent % 2, TARNCH_RELIABLE_ORDERED, m.data(),
                                     static_cast<uint32_t>(m.size()));
      if (r == TARNCH_ERR_QUEUE_FULL) break;
      ASSERT_EQ(r, TARNCH_OK);
      ++sent;
    }
    TarnchReceived got{};
    while (tarnch_Receive(buffer.data(), static_cast<uint32_t>(buffer.size()), &got) == TARNCH_OK) {
      if (got.what == TARNCH_RECEIVED_NOTICE) {
        uint16_t type = 0;
        std::memcpy(&type, buffer.data(), 2);
        if (host && type == TARN_MSG_PLAYER_CREATED) {
          std::memcpy(&peer, buffer.data() + 4, 4);
          peerKnown = true;
        }
        continue;
      }
      ASSERT_EQ(got.what, TARNCH_RECEIVED_MESSAGE);
      ASSERT_EQ(got.kind, TARNCH_RELIABLE_ORDERED);
      ASSERT_LT(got.channel, 2u);
      uint32_t number = 0;
      std::memcpy(&number, buffer.data(), 4);
      ASSERT_EQ(number, next[got.channel]) << "channel " << got.channel;
      const std::vector<uint8_t> expected = MessageFor(number);
      ASSERT_EQ(got.size, expected.size());
      ASSERT_EQ(0, std::memcmp(buffer.data(), expected.data(), expected.size()));
      next[got.channel] += 2;
      ++received;
    }
  }
  bool Done() const {
    if (received < kMessages || sent < kMessages) return false;
    TarnchStats stats{};
    stats.size = sizeof stats;
    return tarnch_GetStats(peer, &stats) == TARNCH_OK && stats.messagesInFlight == 0;
  }
};

// ---- The client process ----------------------------------------------------

void ClientScenario() {
  const auto receivePort = static_cast<uint16_t>(std::atoi(Arg("--channels-client").c_str()));
  const auto hostPort = static_cast<uint16_t>(std::atoi(Arg("--to").c_str()));
  ASSERT_EQ(tarn_Init(), TARN_OK);
  ASSERT_EQ(tarn_SetPorts(receivePort, hostPort), TARN_OK);
  ASSERT_EQ(tarn_InitTCPIP("127.0.0.1"), TARN_OK);
  ASSERT_EQ(tarn::test::EnumerateAndJoin(kApp, kInstance), TARN_OK);
  ASSERT_EQ(tarnch_Open(TARNCH_ROLE_CLIENT), TARNCH_OK);
  PlayerDesc me{};
  std::strcpy(me.name, "channels client");
  PlayerId id = 0;
  ASSERT_EQ(tarn_CreatePlayer(&id, &me, 0), TARN_OK);

  Exchange exchange;
  exchange.peer = TARNCH_HOST_PEER;
  exchange.peerKnown = true;
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (!exchange.Done() && Clock::now() < end) {
    exchange.Step(false);
    if (::testing::Test::HasFatalFailure()) return;
    Pause(1);
  }
  EXPECT_TRUE(exchange.Done()) << "received " << exchange.received << ", sent " << exchange.sent;
  // The host's last acknowledgements ride on nothing: give them time to leave.
  const auto linger = Clock::now() + std::chrono::milliseconds(300);
  while (Clock::now() < linger) {
    exchange.Step(false);
    Pause(5);
  }
  EXPECT_EQ(tarnch_Close(), TARNCH_OK);
  EXPECT_EQ(tarn_CloseSession(), TARN_OK);
  EXPECT_EQ(tarn_Close(), TARN_OK);
}

// ---- The host process ------------------------------------------------------

TEST(ChannelsE2E, ReliableOrderedMessagesArriveOnceAndInOrderBothWays) {
  const uint16_t base = tarn::test::FreePortSequence(2, 1);
  ASSERT_NE(base, 0);
  const auto hostPort = static_cast<uint16_t>(base);
  const auto clientPort = static_cast<uint16_t>(base + 1);
  ASSERT_EQ(tarn_Init(), TARN_OK);
  ASSERT_EQ(tarn_SetPorts(hostPort, clientPort), TARN_OK);
  ASSERT_EQ(tarn_InitTCPIP(nullptr), TARN_OK);
  SessionDesc d{};
  d.size = 256;
  d.maxPlayers = 4;
  std::memcpy(d.instanceGuid, kInstance, 16);
  std::memcpy(d.applicationGuid, kApp, 16);
  ASSERT_EQ(tarn_HostSession(&d), TARN_OK);
  ASSERT_EQ(tarnch_Open(TARNCH_ROLE_HOST), TARNCH_OK);
  // A peer that tarn does not know gets no channel state.
  const uint8_t hello[] = {1, 2, 3};
  EXPECT_EQ(tarnch_Send(TARN_FIRST_PLAYER_ID + 3, 0, TARNCH_RELIABLE, hello, 3), TARN_ERR_NO_SUCH_PLAYER);
  TarnchStats stats{};
  stats.size = sizeof stats;
  EXPECT_EQ(tarnch_GetStats(TARN_FIRST_PLAYER_ID + 3, &stats), TARNCH_ERR_NO_SUCH_PEER);
  uint32_t due = 0;
  EXPECT_EQ(tarnch_GetTimeUntilDue(&due), TARNCH_OK);
  EXPECT_EQ(due, TARNCH_NOTHING_DUE);

  const std::string log = "channels_e2e_client_" + std::to_string(base) + ".log";
  tarn::tool::ChildProcess child;
  ASSERT_TRUE(tarn::tool::SpawnProcess(
      {tarn::test::ThisProgram(), "--gtest_filter=ChannelsClient.*", "--channels-client",
       std::to_string(clientPort), "--to", std::to_string(hostPort)},
      log, &child));
  Exchange exchange;
  int exitCode = -1;
  bool exited = false;
  const auto end = Clock::now() + std::chrono::seconds(40);
  bool done = false;
  while (!exited && Clock::now() < end) {
    exchange.Step(true);
    if (HasFatalFailure()) break;
    if (!done && exchange.Done()) {
      done = true;
      ASSERT_EQ(tarnch_GetStats(exchange.peer, &stats), TARNCH_OK);
      // A caller built before the last figures were appended gets the ones
      // it knows, and nothing is written past them.
      TarnchStats older{};
      older.size = offsetof(TarnchStats, unreliableDropped);
      older.congestionWindow = 7;
      ASSERT_EQ(tarnch_GetStats(exchange.peer, &older), TARNCH_OK);
      EXPECT_EQ(older.size, offsetof(TarnchStats, unreliableDropped));
      EXPECT_EQ(older.messagesSent, stats.messagesSent);
      EXPECT_EQ(older.congestionWindow, 7u);
      older.size -= 1;
      EXPECT_EQ(tarnch_GetStats(exchange.peer, &older), TARNCH_ERR_INVALID_PARAM);
    }
    exited = tarn::tool::WaitProcess(child, 0, &exitCode);
    Pause(1);
  }
  if (!exited) tarn::tool::KillProcess(child);
  EXPECT_EQ(exitCode, 0) << ReadFileText(log);
  std::remove(log.c_str());
  EXPECT_TRUE(exchange.peerKnown);
  EXPECT_EQ(exchange.received, kMessages);
  EXPECT_EQ(exchange.sent, kMessages);
  ASSERT_TRUE(done);
  EXPECT_EQ(stats.messagesInFlight, 0u);
  EXPECT_EQ(stats.messagesReceived, kMessages);
  EXPECT_EQ(stats.messagesSent, kMessages);
  EXPECT_GE(stats.rtoMs, 50u);
  // Everything acknowledged, so nothing is due but maybe one owed ack.
  ASSERT_EQ(tarnch_GetTimeUntilDue(&due), TARNCH_OK);
  EXPECT_TRUE(due <= 10 || due == TARNCH_NOTHING_DUE) << due;
  // The client has left: its player's destruction notice ends its state.
  const auto gone = Clock::now() + std::chrono::seconds(10);
  while (tarnch_GetStats(exchange.peer, &stats) == TARNCH_OK && Clock::now() < gone) {
    exchange.Step(true);
    Pause(5);
  }
  EXPECT_EQ(tarnch_GetStats(exchange.peer, &stats), TARNCH_ERR_NO_SUCH_PEER);
  EXPECT_EQ(tarnch_Close(), TARNCH_OK);
  EXPECT_EQ(tarn_CloseSession(), TARN_OK);
  EXPECT_EQ(tarn_Close(), TARN_OK);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!Arg("--channels-client").empty()) {
    tarn::test::RegisterChildScenario("ChannelsClient", ClientScenario);
  }
  return RUN_ALL_TESTS();
}
