// Forgeries in a joined client's name. This process hosts, with its trace
// on; a tarn client (this program again, bound to its own loopback address)
// joins, says hello and sends a line every 20 ms, and a test peer that
// speaks only the original wire joins from another address. Then datagrams
// with the plain check are forged from each client's address: from the
// proven tarn client's they change nothing, from the other's each changes
// what it always did. Hellos forged in the tarn client's name while it
// proves itself keep it from nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/child_scenario.h"
#include "support/port_holder.h"
#include "support/session_join.h"
#include "support/test_peer.h"
#include "tarn/tarn.h"

namespace {

using Clock = std::chrono::steady_clock;
using tarn::test::Arg;
using tarn::test::Bytes;
using tarn::test::ReadFileText;

const uint8_t kApp[16] = {0x9F, 0x00, 0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
const uint8_t kInstance[16] = {0x9F, 0x00, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x29};

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void Put16(Bytes& m, size_t at, uint32_t v) {
  m[at] = static_cast<uint8_t>(v);
  m[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& m, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) m[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The original wire's messages, as its clients send them.
Bytes Msg(uint16_t type, size_t length) {
  Bytes m(length, 0);
  Put16(m, 0, type);
  Put16(m, 2, static_cast<uint32_t>(length));
  return m;
}
Bytes Enumeration() {
  Bytes m = Msg(0x1010, 20);
  std::memcpy(m.data() + 4, kApp, 16);
  return m;
}
Bytes Join() {
  Bytes m = Msg(0x1020, 84);
  std::memcpy(m.data() + 4, kApp, 16);
  return m;
}
Bytes Create(const char* name) {
  Bytes m = Msg(0x1030, 144);
  Put32(m, 4, 1);
  std::memcpy(m.data() + 8, name, std::strlen(name));
  return m;
}
Bytes Destroy(PlayerId id) {
  Bytes m = Msg(0x1032, 8);
  Put32(m, 4, id);
  return m;
}
Bytes Leave() { return Msg(0x1040, 4); }
// A tarn client's hello (version 1) with a nonce.
Bytes Hello(uint64_t nonce) {
  Bytes m = Msg(0x1060, 24);
  Put16(m, 4, 1);
  for (size_t i = 0; i < 8; ++i) m[8 + i] = static_cast<uint8_t>(nonce >> (8 * i));
  return m;
}
Bytes Data(const std::string& text) {
  Bytes m = Msg(0x1080, text.size() + 12);
  std::memcpy(m.data() + 8, text.data(), text.size());
  return m;
}

// ---- The tarn client ------------------------------------------------------

// Joins, creates its player and sends "tick" every 20 ms until the host
// says "stop". Registered as ProofClient.Scenario in the child only.
void ClientScenario() {
  const auto receivePort = static_cast<uint16_t>(std::atoi(Arg("--proof-client").c_str()));
  const auto hostPort = static_cast<uint16_t>(std::atoi(Arg("--to").c_str()));
  ASSERT_EQ(tarn_Init(), TARN_OK);
  ASSERT_EQ(tarn_SetPorts(receivePort, hostPort), TARN_OK);
  ASSERT_EQ(tarn_InitTCPIP(Arg("--host").c_str()), TARN_OK);
  ASSERT_EQ(tarn::test::EnumerateAndJoin(kApp, kInstance), TARN_OK);
  PlayerDesc me{};
  std::snprintf(me.name, sizeof me.name, "proven");
  PlayerId id = 0;
  ASSERT_EQ(tarn_CreatePlayer(&id, &me, 0), TARN_OK);
  std::vector<uint8_t> buffer(TARN_MAX_PAYLOAD);
  bool stopped = false;
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (!stopped && Clock::now() < end) {
    ASSERT_EQ(tarn_SendToServer(reinterpret_cast<const uint8_t*>("tick"), 4), TARN_OK);
    uint32_t size = 0;
    uint32_t tag = 0;
    while (tarn_GetMessage(buffer.data(), &size, &tag) == TARN_OK) {
      ASSERT_NE(Le16(buffer.data()), TARN_MSG_SESSION_CLOSED) << "the session was lost";
      stopped = stopped || (tag != 0 && std::string(reinterpret_cast<char*>(buffer.data()), size) == "stop");
    }
    Pause(20);
  }
  EXPECT_TRUE(stopped);
  EXPECT_EQ(tarn_CloseSession(), TARN_OK);
  EXPECT_EQ(tarn_Close(), TARN_OK);
}

// ---- The host ---------------------------------------------------------------

// What the host did for the datagrams of a moment: its application's
// notices and data other than the tarn client's ticks, and the lines its
// trace wrote.
struct Seen {
  std::vector<std::string> application;
  std::string trace;
};

class ProofE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    const uint16_t base = tarn::test::FreePortSequence(2, 1);
    ASSERT_NE(base, 0);
    hostPort_ = base;
    clientPort_ = static_cast<uint16_t>(base + 1);
    trace_ = "proof_e2e_trace_" + std::to_string(base) + ".log";
    tarn::tool::SetEnvironment("TARN_TRACE", trace_.c_str());
    ASSERT_EQ(tarn_Init(), TARN_OK);
    ASSERT_EQ(tarn_SetPorts(hostPort_, clientPort_), TARN_OK);
    ASSERT_EQ(tarn_InitTCPIP(nullptr), TARN_OK);
    tarn::tool::SetEnvironment("TARN_TRACE", "");
    SessionDesc d = tarn::test::SessionOf(kApp, kInstance, 8);
    ASSERT_EQ(tarn_HostSession(&d), TARN_OK);
  }
  void TearDown() override {
    tarn_Close();
    std::remove(trace_.c_str());
  }

  // Collects for ms what the host's application got and its trace wrote.
  Seen Watch(int ms) {
    Seen seen;
    std::vector<uint8_t> buffer(TARN_MAX_PAYLOAD);
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      uint32_t size = 0;
      uint32_t tag = 0;
      while (tarn_GetMessage(buffer.data(), &size, &tag) == TARN_OK) {
        const std::string text(reinterpret_cast<char*>(buffer.data()), size);
        if (tag == 0) {
          const uint16_t type = Le16(buffer.data());
          if (type == TARN_MSG_PLAYER_CREATED) created_.push_back(Le32(buffer.data() + 4));
          seen.application.push_back(type == TARN_MSG_PLAYER_CREATED ? "player created" : "player destroyed");
        } else if (text != "tick") {
          seen.application.push_back("data " + text);
        } else {
          ++ticks_;
        }
      }
      Pause(5);
    }
    // The trace writer empties its buffer every 50 ms.
    Pause(120);
    const std::string all = ReadFileText(trace_);
    seen.trace = all.substr(std::min(traceRead_, all.size()));
    traceRead_ = all.size();
    return seen;
  }

  // The tarn client, this program again, on its own loopback address and
  // the client port.
  static uint32_t kClientAddress() { return tarn::test::LoopbackAddress(3); }
  std::string ClientLog() const { return "proof_e2e_client_" + std::to_string(hostPort_) + ".log"; }
  bool StartClient(tarn::tool::ChildProcess* child) {
    tarn::tool::SetEnvironment("TARN_BIND", tarn::test::Dotted(kClientAddress()).c_str());
    const bool started = tarn::tool::SpawnProcess(
        {tarn::test::ThisProgram(), "--gtest_filter=ProofClient.Scenario", "--proof-client",
         std::to_string(clientPort_), "--to", std::to_string(hostPort_), "--host",
         tarn::test::Dotted(tarn::test::LoopbackAddress(1))},
        ClientLog(), child);
    tarn::tool::SetEnvironment("TARN_BIND", "");
    return started;
  }

  // Tells the tarn client's player to stop and waits for its process to end
  // well.
  void StopClient(tarn::tool::ChildProcess& child, PlayerId player) {
    const char stop[] = "stop";
    EXPECT_EQ(tarn_SendToClient(reinterpret_cast<const uint8_t*>(stop), 4, player), TARN_OK);
    int exitCode = -1;
    if (!tarn::tool::WaitProcess(child, 20000, &exitCode)) tarn::tool::KillProcess(child);
    EXPECT_EQ(exitCode, 0) << ReadFileText(ClientLog());
    std::remove(ClientLog().c_str());
  }

  bool WaitForTrace(const std::string& line, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      if (ReadFileText(trace_).find(line) != std::string::npos) return true;
      Watch(20);
    }
    return false;
  }

  uint16_t hostPort_ = 0;
  uint16_t clientPort_ = 0;
  std::string trace_;
  size_t traceRead_ = 0;
  std::vector<PlayerId> created_;
  uint32_t ticks_ = 0;
};

TEST_F(ProofE2E, ForgeriesFromAProvenClientsAddressChangeNothingAndFromAnUnprovenOneTheyDo) {
  if (!tarn::test::TestPeer::DistinctLoopbackAddresses()) {
    GTEST_SKIP() << "sockets on distinct 127.0.0.X addresses do not stay distinct here";
  }
  const uint32_t provenAddress = kClientAddress();
  const std::string proven = tarn::test::Dotted(provenAddress);
  const std::string log = ClientLog();
  // A forger's hellos in the client's name, from before its join until it
  // is proven: each is answered for its own nonce and nothing is kept, so
  // that the client's own hello still proves it.
  std::atomic<bool> proving{true};
  std::thread forgedHellos([&] {
    tarn::test::TestPeer forger(tarn::test::TestPeer::At{provenAddress}, 0);
    for (uint32_t nonce = 1; proving.load(); ++nonce) {
      forger.Send(Hello(nonce), hostPort_);
      Pause(2);
    }
  });
  tarn::tool::ChildProcess child;
  const bool started = StartClient(&child);
  const bool provenInTime = started && WaitForTrace("client " + proven + " proven", 10000);
  proving.store(false);
  forgedHellos.join();
  ASSERT_TRUE(started);
  ASSERT_TRUE(provenInTime) << ReadFileText(log);
  // The proof comes right after the join; the player may follow it.
  const auto created = Clock::now() + std::chrono::seconds(10);
  while (created_.empty() && Clock::now() < created) Watch(20);
  ASSERT_EQ(created_.size(), 1u);
  const PlayerId provenPlayer = created_[0];

  // The client of the original wire, which never says hello.
  tarn::test::TestPeer plain(tarn::test::TestPeer::At{tarn::test::LoopbackAddress(4)}, clientPort_);
  ASSERT_TRUE(plain.IsOpen());
  const std::string plainText = tarn::test::Dotted(plain.SourceAddress());
  auto joinPlain = [&]() -> PlayerId {
    EXPECT_EQ(plain.Send(Join(), hostPort_), 0u);
    EXPECT_EQ(plain.Send(Create("plain"), hostPort_), 0u);
    PlayerId id = 0;
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (id == 0 && Clock::now() < end) {
      std::optional<tarn::test::PeerFrame> f = plain.Receive(50);
      if (f && f->body.size() >= 12 && Le16(f->body.data()) == 0x1031) id = Le32(f->body.data() + 8);
    }
    Watch(50);
    return id;
  };

  struct Forgery {
    const char* what;
    Bytes message;  // the destroy's player is filled in per client
    const char* answer;  // the host's answer, as its trace names it; null for none
    const char* change;  // what the host's application gets; null for nothing
  };
  const Forgery forgeries[] = {
      {"enumeration", Enumeration(), "MSG_SESSION_INFO", "player destroyed"},
      {"leave", Leave(), "MSG_LEAVE_SESSION_REPLY", "player destroyed"},
      {"destroy", Destroy(0), "MSG_DESTROY_PLAYER_REPLY", "player destroyed"},
      {"create", Create("forged"), "MSG_CREATE_PLAYER_REPLY", nullptr},
      {"data", Data("forged"), nullptr, "data forged"},
      {"join", Join(), "MSG_JOIN_REPLY", nullptr},
  };
  for (const Forgery& f : forgeries) {
    for (const bool againstProven : {true, false}) {
      SCOPED_TRACE(std::string(f.what) + (againstProven ? " from the proven client's address"
                                                        : " from the plain client's address"));
      const PlayerId victimPlayer = againstProven ? provenPlayer : joinPlain();
      ASSERT_NE(victimPlayer, 0u);
      const uint32_t victim = againstProven ? provenAddress : plain.SourceAddress();
      const std::string victimText = againstProven ? proven : plainText;
      Bytes message = f.message;
      if (Le16(message.data()) == 0x1032) Put32(message, 4, victimPlayer);
      // A forger anywhere off the path that knows the address.
      tarn::test::TestPeer forger(tarn::test::TestPeer::At{victim}, 0);
      ASSERT_TRUE(forger.IsOpen());
      const uint32_t ticksBefore = ticks_;
      ASSERT_EQ(forger.Send(message, hostPort_), 0u);
      const Seen seen = Watch(250);
      const bool answered =
          f.answer != nullptr && seen.trace.find("send   " + victimText + ":" + std::to_string(clientPort_) +
                                                 " plain " + f.answer) != std::string::npos;
      bool changed = false;
      for (const std::string& a : seen.application) changed = changed || (f.change != nullptr && a == f.change);
      if (againstProven) {
        EXPECT_FALSE(answered) << seen.trace;
        EXPECT_TRUE(seen.application.empty()) << seen.application[0];
        EXPECT_NE(seen.trace.find("reject " + victimText), std::string::npos) << seen.trace;
        EXPECT_NE(seen.trace.find("keyed check"), std::string::npos) << seen.trace;
        // A request no shorter than the challenge (12 bytes) gets one, and
        // it follows the refusal that it answers.
        const size_t challenged = seen.trace.find("client " + victimText + " speaks plain: challenged");
        if (message.size() >= 12) {
          ASSERT_NE(challenged, std::string::npos) << seen.trace;
          EXPECT_LT(seen.trace.find("reject " + victimText), challenged) << seen.trace;
        }
        PlayerDesc desc{};
        EXPECT_EQ(tarn_GetPlayerName(provenPlayer, &desc), TARN_OK);
        EXPECT_GT(ticks_, ticksBefore) << "the real client goes on";
      } else {
        EXPECT_TRUE(answered || changed) << seen.trace;
      }
    }
  }
  StopClient(child, provenPlayer);
}

// A tarn client killed and started again on the same address and port: its
// plain enumeration and join come from a proven address, so the host
// challenges them; the new process echoes, which ends the old entry, and it
// joins and proves itself at once, where the old entry would otherwise hold
// the address until it idles out (two minutes).
TEST_F(ProofE2E, AClientRestartedOnTheSameAddressAndPortIsBackAtOnceThroughTheChallenge) {
  if (!tarn::test::TestPeer::DistinctLoopbackAddresses()) {
    GTEST_SKIP() << "sockets on distinct 127.0.0.X addresses do not stay distinct here";
  }
  const std::string client = tarn::test::Dotted(kClientAddress());
  tarn::tool::ChildProcess first;
  ASSERT_TRUE(StartClient(&first));
  ASSERT_TRUE(WaitForTrace("client " + client + " proven", 10000)) << ReadFileText(ClientLog());
  const auto created = Clock::now() + std::chrono::seconds(10);
  while (created_.empty() && Clock::now() < created) Watch(20);
  ASSERT_EQ(created_.size(), 1u);
  // Killed and reaped: the host still holds its proven entry.
  tarn::tool::KillProcess(first);
  Watch(50);

  const auto restarted = Clock::now();
  tarn::tool::ChildProcess second;
  ASSERT_TRUE(StartClient(&second));
  std::string trace;
  while (created_.size() < 2 && Clock::now() - restarted < std::chrono::seconds(5)) trace += Watch(20).trace;
  const auto back = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - restarted);
  ASSERT_EQ(created_.size(), 2u) << "not back within 5 s\n" << trace << ReadFileText(ClientLog());
  std::printf("restarted client back after %lld ms\n", static_cast<long long>(back.count()));
  EXPECT_NE(trace.find("client " + client + " speaks plain: challenged"), std::string::npos) << trace;
  EXPECT_NE(trace.find("client " + client + " answered the challenge"), std::string::npos) << trace;
  ASSERT_TRUE(WaitForTrace("client " + client + " proven", 5000));

  StopClient(second, created_[1]);
}

// A session that requires proof: the tarn client echoes its join's
// challenge and takes its place at once; a client of the original wire,
// which cannot echo, gets the challenge and no place.
TEST_F(ProofE2E, ASessionThatRequiresProofSeatsATarnClientAndNotOneOfTheOriginalWire) {
  if (!tarn::test::TestPeer::DistinctLoopbackAddresses()) {
    GTEST_SKIP() << "sockets on distinct 127.0.0.X addresses do not stay distinct here";
  }
  ASSERT_EQ(tarn_CloseSession(), TARN_OK);
  tarn::tool::SetEnvironment("TARN_REQUIRE_PROOF", "1");
  SessionDesc d = tarn::test::SessionOf(kApp, kInstance, 8);
  const uint32_t hosted = tarn_HostSession(&d);
  tarn::tool::SetEnvironment("TARN_REQUIRE_PROOF", "");
  ASSERT_EQ(hosted, TARN_OK);

  tarn::test::TestPeer plain(tarn::test::TestPeer::At{tarn::test::LoopbackAddress(4)}, clientPort_);
  ASSERT_TRUE(plain.IsOpen());
  bool challenged = false;
  bool replied = false;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(plain.Send(Join(), hostPort_), 0u);
    const auto end = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < end) {
      std::optional<tarn::test::PeerFrame> f = plain.Receive(50);
      if (!f || f->body.size() < 4) continue;
      challenged = challenged || (Le16(f->body.data()) == 0x1062 && f->body.size() == 12);
      replied = replied || Le16(f->body.data()) == 0x1021;
    }
  }
  EXPECT_TRUE(challenged);
  EXPECT_FALSE(replied) << "a client that cannot echo holds no place";

  const std::string client = tarn::test::Dotted(kClientAddress());
  tarn::tool::ChildProcess child;
  ASSERT_TRUE(StartClient(&child));
  const auto created = Clock::now() + std::chrono::seconds(10);
  std::string trace;
  while (created_.empty() && Clock::now() < created) trace += Watch(20).trace;
  ASSERT_EQ(created_.size(), 1u) << trace << ReadFileText(ClientLog());
  EXPECT_NE(trace.find("client " + client + " must prove itself to join: challenged"), std::string::npos)
      << trace;
  EXPECT_TRUE(WaitForTrace("client " + client + " proven", 5000));

  StopClient(child, created_[0]);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!Arg("--proof-client").empty()) tarn::test::RegisterChildScenario("ProofClient", ClientScenario);
  return RUN_ALL_TESTS();
}
