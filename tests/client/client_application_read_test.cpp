// tarn_GetMessage on a client reads the receive socket itself while the
// application keeps calling it: the host's data are delivered on the calling
// thread, its replies and notices go on to the ClientThread in arrival
// order, and a create that the application waits for is answered within its
// round trip.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "client/client_messages.h"
#include "client/client_test_fixture.h"
#include "client/client_thread.h"
#include "client/join.h"
#include "support/burst_buffer.h"

namespace tarn::test {
namespace {

Bytes Numbered(uint32_t n) {
  const uint8_t payload[2] = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  return Message([&payload](uint8_t* o, uint32_t r) { return BuildData(o, r, payload, 2); });
}

class ClientApplicationRead : public ClientFixture {
 protected:
  // Every message tarn_GetMessage gives now, numbered data appended to seen.
  void Service() {
    uint8_t buffer[TARN_MAX_PAYLOAD];
    uint32_t size = 0;
    uint32_t tag = 0;
    while (tarn_GetMessage(buffer, &size, &tag) == TARN_OK) {
      if (tag == 0 && size >= 2 && LoadU16(buffer) == TARN_MSG_SESSION_CLOSED) {
        seen.push_back(kClosed);
        continue;
      }
      ASSERT_EQ(size, 2u);
      ASSERT_EQ(tag, kServerPlayer);
      seen.push_back(static_cast<uint32_t>(buffer[0]) << 8 | buffer[1]);
    }
  }

  static constexpr PlayerId kServerPlayer = 0x10000;
  static constexpr uint32_t kClosed = 0xFFFFFFFFu;
  std::vector<uint32_t> seen;
};

// The host sends data, answers the create with more data on either side of
// its reply, sends data after it and then closes the session: the
// application gets every one once and in order, the notice of the close
// (which the ClientThread makes of what the application read) last, and its
// create returns before the request's first resend.
TEST_F(ClientApplicationRead, DataAroundAReplyArriveOnceInOrderAndTheCreateReturnsInItsRoundTrip) {
  if (!GrantBurstBuffer()) GTEST_SKIP() << kNoBurstBuffer;
  State().join.joinTarget = HostAddress();
  ASSERT_EQ(BecomeClient(), TARN_OK);
  State().client.serverPlayerId = kServerPlayer;
  Link& link = State().client.link;
  ASSERT_TRUE(link.applicationMayRead);

  // Data until the application has read some itself and the ClientThread,
  // woken by one of them, has seen it read and left the socket to it: until
  // then a burst wakes the ClientThread, whose drain takes it all, however
  // quickly the application calls.
  uint32_t sent = 0;
  uint32_t start = RealClockMs();
  while ((link.applicationReads.load() == 0 || !link.socketLeftToApplication.load()) &&
         RealClockMs() - start < 3000) {
    ASSERT_EQ(Host().Send(Numbered(sent++), libraryPort_), 0u);
    const uint32_t serviced = RealClockMs();
    while (RealClockMs() - serviced < 5) Service();
  }
  ASSERT_NE(link.applicationReads.load(), 0u) << "the application never read the socket";
  ASSERT_TRUE(link.socketLeftToApplication.load()) << "the ClientThread never left the socket to the application";

  constexpr uint32_t kAround = 50;
  std::atomic<uint32_t> requests{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> answered{false};
  const uint32_t base = sent;
  std::thread host([&] {
    while (!stop.load()) {
      const Bytes b = HostReceives(20);
      if (TypeOf(b) != MSG_CREATE_PLAYER) continue;
      if (requests.fetch_add(1) != 0) continue;
      for (uint32_t n = base; n < base + kAround; ++n) Host().Send(Numbered(n), libraryPort_);
      Host().Send(Message([](uint8_t* o, uint32_t r) { return BuildCreatePlayerReply(o, r, 0, 0x10001); }),
                  libraryPort_);
      for (uint32_t n = base + kAround; n < base + 2 * kAround; ++n) Host().Send(Numbered(n), libraryPort_);
      answered = true;
    }
  });
  PlayerDesc desc{};
  std::strncpy(desc.name, "reader", sizeof desc.name - 1);
  PlayerId id = 0;
  start = RealClockMs();
  EXPECT_EQ(tarn_CreatePlayer(&id, &desc, 0), TARN_OK);
  // Generous: the reply came right behind its request; a resend goes out a
  // second after the first.
  EXPECT_LT(RealClockMs() - start, 900u);
  EXPECT_EQ(id, 0x10001u);
  EXPECT_EQ(requests.load(), 1u);

  // The fake host's thread may still send behind its reply: the rest
  // follows that, from this thread.
  start = RealClockMs();
  while (!answered.load() && RealClockMs() - start < 3000) SleepMs(1);
  ASSERT_TRUE(answered.load());
  const uint32_t all = base + 3 * kAround;
  for (uint32_t n = base + 2 * kAround; n < all; ++n) ASSERT_EQ(Host().Send(Numbered(n), libraryPort_), 0u);
  ASSERT_EQ(Host().Send(Message([](uint8_t* o, uint32_t r) { return BuildSessionClosed(o, r); }), libraryPort_), 0u);
  start = RealClockMs();
  while (seen.size() < all + 1 && RealClockMs() - start < 3000) Service();
  stop = true;
  host.join();
  ASSERT_EQ(seen.size(), all + 1);
  for (uint32_t n = 0; n < all; ++n) ASSERT_EQ(seen[n], n) << "at " << n;
  EXPECT_EQ(seen[all], kClosed);
  StopClientThread();
}

// The host's frames that the application reads itself are signs of life,
// as those the ClientThread reads are; a stranger's are not.
TEST_F(ClientApplicationRead, AHostFrameTheApplicationReadIsASignOfLife) {
  auto stranger = std::make_unique<TestPeer>(3, Host().Port());
  if (!stranger->IsOpen() || SenderAsSeen(*stranger) == HostAddress()) {
    GTEST_SKIP() << "loopback addresses are not distinct here";
  }
  struct Case {
    const char* what;
    bool fromHost;
    uint32_t silentAfter;
  };
  const Case cases[] = {{"the host's data", true, 0}, {"a stranger's data", false, 20}};
  for (const Case& c : cases) {
    EnterJoinedSession(kServerPlayer);
    Link& link = State().client.link;
    CreateRing(link.handed);
    link.applicationMayRead = true;
    State().client.silentSeconds = 20;
    SendFrom(c.fromHost ? Host() : *stranger, Numbered(7));
    Service();
    ClientWake(NowMs(), false);
    EXPECT_EQ(State().client.silentSeconds, c.silentAfter) << c.what;
    EXPECT_EQ(seen.size(), c.fromHost ? 1u : 0u) << c.what;
    seen.clear();
    EndLink(link);
    link.applicationMayRead = false;
  }
}

}  // namespace
}  // namespace tarn::test
