// The address filter in front of a hosted session: a filtered peer's requests
// reach no handler, and a reload during the session takes effect at once
// while the ServerThread keeps receiving.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "hosted_session.h"
#include "platform/clock.h"

namespace tarn::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWaitMs = 2000;

class HostFilter : public HostedSessionTest {
 protected:
  void SetUp() override {
    HostedSessionTest::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::temp_directory_path() /
            ("tarn-hostfilter-" + std::string(info->name()) + "-" + std::to_string(hostPort));
    SessionDesc desc = MakeSessionDesc(4);
    ASSERT_EQ(tarn_HostSession(&desc), TARN_OK);
  }
  void TearDown() override {
    HostedSessionTest::TearDown();
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  void LoadFilter(const std::string& text) {
    { std::ofstream(path_) << text; }
    ASSERT_EQ(tarn_LoadIPFilterFile(path_.string().c_str()), TARN_OK);
  }
  // Whether an enumeration request from the peer is answered in time.
  // Whether the host answers the peer's request (by default an enumeration)
  // with a message of the given type.
  bool Answered(TestPeer& peer, uint32_t timeoutMs = kWaitMs, const Bytes& request = EnumRequest(),
                uint16_t answer = MSG_SESSION_INFO) {
    EXPECT_EQ(peer.Send(request, hostPort), 0u);
    std::optional<PeerFrame> frame = peer.Receive(timeoutMs);
    return frame.has_value() && TypeOf(frame->body) == answer;
  }

  fs::path path_;
};

TEST_F(HostFilter, FilteredPeerIsIgnoredWhileAnotherIsAnswered) {
  if (!TestPeer::DistinctLoopbackAddresses()) {
    GTEST_SKIP() << "every loopback peer sends from 127.0.0.1 here (wine)";
  }
  TestPeer filtered(3, firstPeer.Port());
  TestPeer allowed(4, firstPeer.Port());
  ASSERT_TRUE(filtered.IsOpen());
  ASSERT_TRUE(allowed.IsOpen());
  LoadFilter(Dotted(filtered.Address()) + "/1\n");
  EXPECT_TRUE(Answered(allowed));
  EXPECT_FALSE(Answered(filtered, 300));
  // A join from the filtered address creates no ClientRecord either.
  ASSERT_EQ(filtered.Send(JoinRequest(), hostPort), 0u);
  EXPECT_FALSE(filtered.Receive(300).has_value());
  EXPECT_EQ(Client(filtered.SourceAddress()).inUse, 0u);
}

TEST_F(HostFilter, ReloadDuringTheSessionTakesEffectAtOnce) {
  const std::string own = Dotted(firstPeer.SourceAddress()) + "/1\n";
  EXPECT_TRUE(Answered(firstPeer));
  LoadFilter(own);
  EXPECT_FALSE(Answered(firstPeer, 300));
  LoadFilter("10.0.0.0/256\n");
  EXPECT_TRUE(Answered(firstPeer));
}

TEST_F(HostFilter, ReloadsWhileTheServerThreadReceives) {
  // A joined client, whose create requests no limit holds back (its
  // enumerations, like anyone's, would be).
  ASSERT_EQ(firstPeer.Send(JoinRequest(), hostPort), 0u);
  std::optional<PeerFrame> joined = firstPeer.Receive(kWaitMs);
  ASSERT_TRUE(joined.has_value());
  ASSERT_EQ(TypeOf(joined->body), MSG_JOIN_REPLY);
  // Tables that never hold the peer's address, swapped while it is served.
  std::atomic<bool> done{false};
  std::thread loader([&] {
    const fs::path other = path_.string() + ".b";
    { std::ofstream(other) << "10.0.0.0/256\n192.168.0.0/256\n"; }
    { std::ofstream(path_) << "172.16.0.1/100\n"; }
    for (int i = 0; i < 200 && !done.load(); ++i) {
      tarn_LoadIPFilterFile((i % 2 == 0 ? other : path_).string().c_str());
    }
    std::error_code ignored;
    fs::remove(other, ignored);
  });
  uint32_t answered = 0;
  for (int i = 0; i < 50; ++i) {
    answered += Answered(firstPeer, kWaitMs, CreateRequest("p"), MSG_CREATE_PLAYER_REPLY) ? 1 : 0;
  }
  done = true;
  loader.join();
  EXPECT_EQ(answered, 50u);
}

}  // namespace
}  // namespace tarn::test
