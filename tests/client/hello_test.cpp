// The client's hello, its passes driven one by one on the tests' clock
// against a fake host: given up when the host speaks only the original wire,
// taken only when the answer echoes the nonce, and from then on the keyed
// check both ways.
#include <gtest/gtest.h>

#include <optional>

#include "client/client_test_fixture.h"
#include "client/client_thread.h"
#include "client/hello.h"
#include "client/client_messages.h"
#include "protocol/message_read.h"
#include "transport/keyed_check.h"
#include "transport/peer_keys.h"

namespace tarn::test {
namespace {

class ClientHello : public ClientFixture {
 protected:
  // One pass interval on the clock and one wake-up; what reached the host.
  std::vector<PeerFrame> Wake() {
    gTestClockMs += kClientPassMs;
    ClientWake(NowMs());
    std::vector<PeerFrame> all;
    while (std::optional<PeerFrame> frame = Host().Receive(5)) all.push_back(*frame);
    return all;
  }
  // The hellos among frames; their nonce, and whether they were keyed.
  static std::vector<PeerFrame> Hellos(const std::vector<PeerFrame>& frames) {
    std::vector<PeerFrame> hellos;
    for (const PeerFrame& f : frames) {
      if (TypeOf(f.body) == MSG_HELLO) hellos.push_back(f);
    }
    return hellos;
  }
  void SendFromHost(const Bytes& message, std::optional<CheckKey> key) {
    const Bytes frame =
        key ? BuildPlainFrameWithCheck(message, KeyedCheck(*key, message.data(), message.size()))
            : BuildPlainFrame(message);
    ASSERT_EQ(Host().SendRaw(frame, libraryPort_), 0u);
    const uint32_t start = RealClockMs();
    while (PendingBytes() == 0 && RealClockMs() - start < 2000) SleepMs(1);
  }
};

Bytes Reply(uint64_t clientNonce, uint64_t hostNonce) {
  return Message([=](uint8_t* o, uint32_t r) { return BuildHelloReply(o, r, clientNonce, hostNonce); });
}

Bytes Data(const Bytes& payload) {
  return Message([&](uint8_t* o, uint32_t r) {
    return BuildData(o, r, payload.data(), static_cast<uint32_t>(payload.size()));
  });
}

uint64_t NonceOf(const PeerFrame& hello) { return LoadU64(hello.body.data() + 8); }

TEST_F(ClientHello, AnUnansweredHelloGoesOutAFewTimesOnItsCadenceAndIsGivenUp) {
  EnterJoinedSession();
  BeginClientLoop();
  std::vector<uint32_t> sentAt;
  std::optional<uint64_t> nonce;
  for (uint32_t pass = 1; pass <= 300; ++pass) {
    for (const PeerFrame& hello : Hellos(Wake())) {
      sentAt.push_back(pass);
      EXPECT_TRUE(hello.intact) << "a hello to an unproven host is plain";
      EXPECT_EQ(hello.body.size(), kHelloLength);
      if (!nonce) nonce = NonceOf(hello);
      EXPECT_EQ(NonceOf(hello), *nonce) << "one nonce per join";
    }
  }
  // The first on the first pass, then one each kHelloPassesApart passes.
  const std::vector<uint32_t> expected = {1, 20, 40, 60, 80};
  EXPECT_EQ(sentAt, expected);
  EXPECT_EQ(State().client.helloStage, HelloStage::kGivenUp);
  EXPECT_FALSE(FindPeerCheck(HostAddress()).keyed);
  // The session goes on as without the hello: plain both ways.
  const Bytes payload = {1, 2, 3};
  SendFromHost(Data(payload), std::nullopt);
  Wake();
  EXPECT_EQ(Incoming().size(), 1u);
  ASSERT_EQ(tarn_SendToServer(payload.data(), 3), TARN_OK);
  std::vector<PeerFrame> sent = Wake();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].intact);
}

TEST_F(ClientHello, OnlyAnAnswerEchoingTheNonceGivesTheKeyThenBothSidesSpeakKeyed) {
  EnterJoinedSession();
  BeginClientLoop();
  std::vector<PeerFrame> hellos = Hellos(Wake());
  ASSERT_EQ(hellos.size(), 1u);
  const uint64_t nonce = NonceOf(hellos[0]);
  const uint64_t hostNonce = 0x0BADC0FFEE0DDF00ull;
  const CheckKey key{nonce, hostNonce};

  // Answers to another nonce change nothing.
  SendFromHost(Reply(nonce ^ 1, hostNonce), std::nullopt);
  Wake();
  EXPECT_EQ(State().client.helloStage, HelloStage::kAsking);
  EXPECT_FALSE(FindPeerCheck(HostAddress()).keyed);

  // The echo: the key is held, and the keyed hello that proves the client
  // goes out at once.
  SendFromHost(Reply(nonce, hostNonce), std::nullopt);
  hellos = Hellos(Wake());
  ASSERT_EQ(hellos.size(), 1u);
  EXPECT_FALSE(hellos[0].intact);
  EXPECT_EQ(hellos[0].receivedCheck, KeyedCheck(key, hellos[0].body.data(), hellos[0].body.size()));
  EXPECT_EQ(State().client.helloStage, HelloStage::kConfirming);

  // Until the host's first keyed frame, its plain frames are still taken,
  // and the client's other frames go plain: a host that has not yet taken
  // the key from a keyed hello would drop them.
  const Bytes payload = {4, 5, 6};
  SendFromHost(Data(payload), std::nullopt);
  Wake();
  EXPECT_EQ(Incoming().size(), 1u);
  ASSERT_EQ(tarn_SendToServer(payload.data(), 3), TARN_OK);
  std::vector<PeerFrame> waiting = Wake();
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_TRUE(waiting[0].intact);
  // The host's keyed answer proves it; from then on only keyed frames count,
  // and the hello with the host's nonce, which proves the client even when
  // it sends nothing else, goes out at once.
  SendFromHost(Reply(nonce, hostNonce), key);
  std::vector<PeerFrame> proving = Hellos(Wake());
  EXPECT_TRUE(FindPeerCheck(HostAddress()).proven);
  EXPECT_EQ(State().client.helloStage, HelloStage::kProving);
  auto expectProving = [&](const PeerFrame& hello) {
    EXPECT_EQ(hello.body.size(), kHelloLength);
    EXPECT_EQ(hello.receivedCheck, KeyedCheck(key, hello.body.data(), hello.body.size()));
    EXPECT_EQ(NonceOf(hello), nonce);
    EXPECT_EQ(LoadU64(hello.body.data() + 16), hostNonce);
  };
  ASSERT_EQ(proving.size(), 1u);
  expectProving(proving[0]);
  SendFromHost(Data(payload), std::nullopt);
  Wake();
  EXPECT_TRUE(Incoming().empty()) << "a plain frame from a proven host's address is a forgery";
  SendFromHost(Data(payload), key);
  Wake();
  EXPECT_EQ(Incoming().size(), 1u);
  // The host's answers to them are repeats, dropped quietly. The proving
  // hellos go on the hello cadence, a few in all, and end; the client's data
  // go keyed.
  SendFromHost(Reply(nonce, hostNonce), key);
  for (int i = 0; i < 200; ++i) {
    for (const PeerFrame& hello : Hellos(Wake())) {
      expectProving(hello);
      proving.push_back(hello);
    }
  }
  EXPECT_EQ(proving.size(), kHelloTries);
  EXPECT_EQ(State().client.helloStage, HelloStage::kDone);
  ASSERT_EQ(tarn_SendToServer(payload.data(), 3), TARN_OK);
  std::vector<PeerFrame> sent = Wake();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].receivedCheck, KeyedCheck(key, sent[0].body.data(), sent[0].body.size()));
}

}  // namespace
}  // namespace tarn::test
