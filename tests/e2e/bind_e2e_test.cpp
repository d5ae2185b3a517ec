// Several clients on one machine: this process hosts, and starts itself three
// times as a client, each with TARN_BIND naming its own loopback address at
// the same ports (the test peer's addresses, which a test machine of
// tests/machines gives links of their own). The host must see three clients,
// one per address.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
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
using tarn::test::ReadFileText;

// The host's session and the client's requests are both filled from these arrays, and client and
// host are the same program, so the GUIDs agree without being passed on the command line.
const uint8_t kApp[16] = {0xB1, 0x2D, 0x0E, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
const uint8_t kInstance[16] = {0xB1, 0x2D, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x17};
const int kClients = 3;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Low byte first whatever the machine's own byte order: the bytes 34 12 (hex) give 0x1234.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The host is on the first test address, client i on the (i + 2)th.
std::string HostAddress() { return tarn::test::Dotted(tarn::test::LoopbackAddress(1)); }
std::string ClientAddress(int i) {
  return tarn::test::Dotted(tarn::test::LoopbackAddress(static_cast<uint8_t>(i + 2)));
}

// ---- A client process --------------------------------------------------------

// Joins, sends its name and hears the host's answer. Registered as
// BindClient.Scenario in the client processes only.
void ClientScenario() {
  const std::string name = Arg("--bind-client");
  const auto receivePort = static_cast<uint16_t>(std::atoi(Arg("--port").c_str()));
  const auto hostPort = static_cast<uint16_t>(std::atoi(Arg("--to").c_str()));

  ASSERT_EQ(tarn_Init(), TARN_OK);
  ASSERT_EQ(tarn_SetPorts(receivePort, hostPort), TARN_OK);
  ASSERT_EQ(tarn_InitTCPIP(HostAddress().c_str()), TARN_OK) << name;

  ASSERT_EQ(tarn::test::EnumerateAndJoin(kApp, kInstance), TARN_OK);

  PlayerDesc me{};
  std::snprintf(me.name, sizeof me.name, "%s", name.c_str());
  PlayerId id = 0;
  ASSERT_EQ(tarn_CreatePlayer(&id, &me, 0), TARN_OK);
  ASSERT_EQ(tarn_SendToServer(reinterpret_cast<const uint8_t*>(name.data()),
                              static_cast<uint32_t>(name.size())), TARN_OK);

  // The host answers with the name it knows the sender's player by.
  std::vector<uint8_t> buffer(TARN_MAX_PAYLOAD);
  uint32_t size = 0;
  uint32_t tag = 0;
  bool answered = false;
  const auto heard = Clock::now() + std::chrono::seconds(10);
  while (!answered && Clock::now() < heard) {
    answered = tarn_GetMessage(buffer.data(), &size, &tag) == TARN_OK && tag != 0;
    if (!answered) Pause(5);
  }
  ASSERT_TRUE(answered);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), size), "to " + name);
  EXPECT_EQ(tarn_CloseSession(), TARN_OK);
  EXPECT_EQ(tarn_Close(), TARN_OK);
}

// ---- The host process ----------------------------------------------------------

TEST(BindE2E, ThreeClientsOnTheirOwnLoopbackAddressesJoinOneHost) {
  if (!tarn::test::TestPeer::DistinctLoopbackAddresses()) {
    GTEST_SKIP() << "sockets on distinct 127.0.0.X addresses do not stay distinct here";
  }
  const uint16_t base = tarn::test::FreePortSequence(2, 1);
  ASSERT_NE(base, 0);
  const auto hostPort = static_cast<uint16_t>(base);
  const auto clientPort = static_cast<uint16_t>(base + 1);
  const std::string joinLog = "bind_e2e_joins_" + std::to_string(base) + ".log";

  ASSERT_EQ(tarn_Init(), TARN_OK);
  ASSERT_EQ(tarn_SetPorts(hostPort, clientPort), TARN_OK);
  ASSERT_EQ(tarn_EnableLogFile(joinLog.c_str(), 1), TARN_OK);
  ASSERT_EQ(tarn_InitTCPIP(nullptr), TARN_OK);
  SessionDesc d{};
  d.size = 256;
  d.maxPlayers = 8;
  std::memcpy(d.instanceGuid, kInstance, 16);
  std::memcpy(d.applicationGuid, kApp, 16);
  ASSERT_EQ(tarn_HostSession(&d), TARN_OK);

  // Every client at the same receive port, each on an address of its own.
  std::vector<tarn::tool::ChildProcess> children(kClients);
  std::vector<std::string> logs;
  const std::string self = tarn::test::ThisProgram();
  for (int i = 0; i < kClients; ++i) {
    const std::string address = ClientAddress(i);
    logs.push_back("bind_e2e_client_" + std::to_string(base) + "_" + std::to_string(i) + ".log");
    tarn::tool::SetEnvironment("TARN_BIND", address.c_str());
    ASSERT_TRUE(tarn::tool::SpawnProcess(
        {self, "--gtest_filter=BindClient.*", "--bind-client", "client@" + address, "--port",
         std::to_string(clientPort), "--to", std::to_string(hostPort)},
        logs.back(), &children[i]));
  }
  tarn::tool::SetEnvironment("TARN_BIND", "");

  // Answers each client's message with the name of the sender's player. A
  // client that has left frees its entry for the next one, so PlayerIds may
  // repeat: the notices are counted, not their ids.
  size_t created = 0;
  std::set<std::string> heardFrom;
  std::vector<int> exitCodes(kClients, -1);
  int ended = 0;
  std::vector<uint8_t> buffer(TARN_MAX_PAYLOAD);
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (ended < kClients && Clock::now() < end) {
    uint32_t size = 0;
    uint32_t tag = 0;
    while (tarn_GetMessage(buffer.data(), &size, &tag) == TARN_OK) {
      if (tag == 0) {
        if (Le16(buffer.data()) == TARN_MSG_PLAYER_CREATED) ++created;
        continue;
      }
      PlayerDesc sender{};
      ASSERT_EQ(tarn_GetPlayerName(tag, &sender), TARN_OK);
      const std::string text(reinterpret_cast<const char*>(buffer.data()), size);
      EXPECT_EQ(text, sender.name);
      heardFrom.insert(text);
      const std::string answer = std::string("to ") + sender.name;
      EXPECT_EQ(tarn_SendToClient(reinterpret_cast<const uint8_t*>(answer.data()),
                                  static_cast<uint32_t>(answer.size()), tag), TARN_OK);
    }
    for (int i = 0; i < kClients; ++i) {
      if (children[i].handle != 0 && tarn::tool::WaitProcess(children[i], 0, &exitCodes[i])) ++ended;
    }
    Pause(5);
  }
  for (int i = 0; i < kClients; ++i) {
    if (children[i].handle != 0) tarn::tool::KillProcess(children[i]);
    EXPECT_EQ(exitCodes[i], 0) << ReadFileText(logs[i]);
    std::remove(logs[i].c_str());
  }
  EXPECT_EQ(created, static_cast<size_t>(kClients));
  EXPECT_EQ(heardFrom.size(), static_cast<size_t>(kClients));
  EXPECT_EQ(tarn_CloseSession(), TARN_OK);
  EXPECT_EQ(tarn_EnableLogFile(nullptr, 0), TARN_OK);
  EXPECT_EQ(tarn_Close(), TARN_OK);

  // The join log names each client by the address it came from.
  const std::string joins = ReadFileText(joinLog);
  for (int i = 0; i < kClients; ++i) {
    const std::string address = ClientAddress(i);
    EXPECT_NE(joins.find("client@" + address + " joined [" + address + "]"), std::string::npos)
        << "join log:\n" << joins;
  }
  std::remove(joinLog.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Registration has to come before RUN_ALL_TESTS, which runs the tests known at that point. The
  // host is started without the flag and so never gets the client scenario.
  if (!Arg("--bind-client").empty()) tarn::test::RegisterChildScenario("BindClient", ClientScenario);
  return RUN_ALL_TESTS();
}
