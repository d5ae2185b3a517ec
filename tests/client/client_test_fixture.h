// A library with open endpoints and a fake host played by a wire-level test
// peer on 127.0.0.2; more peers on other loopback addresses play strangers.
// The library's receive port is chosen by the system, so tests in parallel
// processes never share a port.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "api/lifecycle.h"
#include "api/settings.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "protocol/message_build.h"
#include "protocol/message_catalogue.h"
#include "messaging/link.h"
#include "queue/message_ring.h"
#include "state/library_state.h"
#include "support/test_clock.h"
#include "support/test_peer.h"
#include "transport/frames.h"
#include "transport/endpoints.h"
#include "transport/transport_state.h"

namespace tarn::test {

template <typename Build>
Bytes Message(Build build) {
  Bytes out(65536);
  out.resize(build(out.data(), static_cast<uint32_t>(out.size())));
  return out;
}

inline uint16_t TypeOf(const Bytes& body) { return body.size() >= 2 ? LoadU16(body.data()) : 0; }

class ClientFixture : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(Init(), TARN_OK);
    host_ = std::make_unique<TestPeer>(2, 0);
    ASSERT_TRUE(host_->IsOpen());
    ASSERT_EQ(SetPorts(0, host_->Port()), TARN_OK);
    ASSERT_EQ(InitTcpip("127.0.0.2"), TARN_OK);
    ASSERT_EQ(GetLocalPort(transportState.receiveSocket, &libraryPort_), 0u);
    hostAddress_ = SenderAsSeen(*host_);
    ASSERT_NE(hostAddress_, 0u);
  }

  // The address that the library sees frames of peer come from: 127.0.0.X
  // natively, while under wine every loopback peer shows as 127.0.0.1.
  uint32_t SenderAsSeen(TestPeer& peer) {
    const Bytes probe = {0xEE, 0xEE, 4, 0};
    if (peer.Send(probe, libraryPort_) != 0) return 0;
    Bytes buffer(65536);
    const uint32_t start = RealClockMs();
    while (RealClockMs() - start < 2000) {
      if (PendingBytes() == 0) {
        SleepMs(1);
        continue;
      }
      const uint32_t sender = ReceiveFrame(buffer.data(), static_cast<int32_t>(buffer.size())).senderAddress;
      if (sender != 0) return sender;
    }
    return 0;
  }

  void TearDown() override {
    LibraryState& s = State();
    if (direct_) {
      // No ClientThread runs in a directly driven session: end it by hand.
      s.session.inSession.store(0);
      EndLink(s.client.link);
    }
    Close();
    UseRealClock();
  }

  TestPeer& Host() { return *host_; }
  uint32_t HostAddress() const { return hostAddress_; }

  // What the fake host or a stranger sends reaches the library's socket.
  void SendFrom(TestPeer& peer, const Bytes& body) {
    ASSERT_EQ(peer.Send(body, libraryPort_), 0u);
    const uint32_t start = RealClockMs();
    while (PendingBytes() == 0 && RealClockMs() - start < 2000) SleepMs(1);
  }

  // The next frame the fake host receives within timeoutMs, or an empty body.
  Bytes HostReceives(uint32_t timeoutMs = 2000) {
    auto frame = host_->Receive(timeoutMs);
    if (!frame || !frame->intact) return {};
    return frame->body;
  }

  // Every frame that already waits at the fake host.
  std::vector<Bytes> HostDrains() {
    std::vector<Bytes> all;
    for (;;) {
      Bytes b = HostReceives(1);
      if (b.empty()) return all;
      all.push_back(b);
    }
  }

  // A joined session whose loop the test drives pass by pass, with the
  // tests' clock.
  void EnterJoinedSession(PlayerId serverPlayerId = 0x10000) {
    direct_ = true;
    LibraryState& s = State();
    UseTestClock(1000);
    s.session.hostAddress = HostAddress();
    s.client.serverDataAddress = HostAddress();
    s.client.serverPlayerId = serverPlayerId;
    CreateRing(s.client.link.incoming);
    CreateRing(s.client.link.outgoing);
    s.session.role.store(kRoleClient);
    s.session.inSession.store(1);
  }

  // Notices and data the library queued for its application.
  struct Delivered {
    Bytes bytes;
    uint32_t tag;
  };
  std::vector<Delivered> Incoming() {
    std::vector<Delivered> all;
    Bytes buffer(65536);
    uint32_t length = 0;
    uint32_t tag = 0;
    while (PopMessage(buffer.data(), &length, State().client.link.incoming, &tag)) {
      all.push_back({Bytes(buffer.begin(), buffer.begin() + length), tag});
    }
    return all;
  }

  std::unique_ptr<TestPeer> host_;
  uint16_t libraryPort_ = 0;
  uint32_t hostAddress_ = 0;
  bool direct_ = false;
};

}  // namespace tarn::test
