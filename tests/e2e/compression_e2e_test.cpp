// Compression library against library: a host with server compression on and
// the shipped plug-in sends a compressible message, an incompressible one and
// a short one to a client process. A client with the plug-in gets all three
// byte for byte; a client without one gets only the two that had to travel
// plain, which shows the first went compressed. On Linux the library looks
// beside itself, as the package installs it, and never in the current
// directory: the client with the plug-in runs in an empty directory, the one
// without it runs a copy of the library alone in a directory, from a current
// directory that holds a plug-in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/child_scenario.h"
#include "support/port_holder.h"
#include "tarn/tarn.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using tarn::test::Arg;

const uint8_t kApp[16] = {0xC0, 0x4B, 0x55, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14};
const uint8_t kInstance[16] = {0xC0, 0x4B, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x43};

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The three messages, the same in both processes.
Bytes Compressible() {
  Bytes b(1200);
  // Each stretch of 100 bytes repeats one five-letter pattern twenty times, and the next stretch
  // has every letter one higher: byte 0 is 's', byte 105 is 't'. The largest step is 1199 / 100 =
  // 11, so the highest value is 't' + 11 = 127 and nothing wraps.
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>("state"[i % 5] + (i / 100));
  return b;
}
Bytes Incompressible() {
  // The standard fixes the output of mt19937 for a given seed, so both processes build the same
  // 600 bytes and the expected data need not be passed between them.
  std::mt19937 random(77);
  Bytes b(600);
  for (uint8_t& x : b) x = static_cast<uint8_t>(random());
  return b;
}
// Sent last, and so also the mark at which the client stops reading.
Bytes Short() { return {'e', 'n', 'd'}; }

// ---- The client process ----------------------------------------------------

// Written on the EnumThread, read on the test's thread.
std::atomic<bool> gFoundOne{false};

void TARN_CALL OnSession(SessionDesc*, uint32_t) { gFoundOne.store(true); }

// The client process's part, CompressionClient.Scenario: registered by main
// in the client process only.
void ClientScenario() {
  const std::string ports = Arg("--compression-client");
  const bool withPlugin = Arg("--with-plugin") == "1";
  fs::current_path(Arg("--cwd"));
  ASSERT_EQ(tarn_Init(), TARN_OK);
  ASSERT_EQ(tarn_SetPorts(static_cast<uint16_t>(std::atoi(ports.c_str())),
                          static_cast<uint16_t>(std::atoi(Arg("--to").c_str()))),
            TARN_OK);
  ASSERT_EQ(tarn_InitTCPIP("127.0.0.1"), TARN_OK);

  SessionDesc want{};
  std::memcpy(want.applicationGuid, kApp, 16);
  ASSERT_EQ(tarn_EnumSessions(&want, 0, OnSession, 0, 0), TARN_OK);
  for (auto end = Clock::now() + std::chrono::seconds(10); !gFoundOne.load() && Clock::now() < end;) {
    Pause(10);
  }
  ASSERT_EQ(tarn_StopEnumSessions(), TARN_OK);
  ASSERT_TRUE(gFoundOne.load());

  SessionDesc join{};
  join.size = 256;
  std::memcpy(join.instanceGuid, kInstance, 16);
  std::memcpy(join.applicationGuid, kApp, 16);
  uint32_t r = tarn_JoinSession(&join);
  for (auto end = Clock::now() + std::chrono::seconds(10);
       r == TARN_ERR_JOIN_PENDING && Clock::now() < end;) {
    Pause(20);
    r = tarn_JoinSession(&join);
  }
  ASSERT_EQ(r, TARN_OK);
  PlayerDesc me{};
  std::strcpy(me.name, "compressed");
  PlayerId id = 0;
  ASSERT_EQ(tarn_CreatePlayer(&id, &me, 0), TARN_OK);
  const char ready[] = "ready";
  ASSERT_EQ(tarn_SendToServer(reinterpret_cast<const uint8_t*>(ready), 5), TARN_OK);

  std::vector<Bytes> got;
  Bytes buffer(TARN_MAX_PAYLOAD);
  for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
    uint32_t size = 0;
    uint32_t tag = 0;
    if (tarn_GetMessage(buffer.data(), &size, &tag) != TARN_OK) {
      Pause(5);
      continue;
    }
    if (tag == 0) continue;
    got.emplace_back(buffer.begin(), buffer.begin() + size);
    if (got.back() == Short()) break;
  }
  std::vector<Bytes> expected;
  if (withPlugin) expected.push_back(Compressible());
  expected.push_back(Incompressible());
  expected.push_back(Short());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(tarn_Close(), TARN_OK);
}

// ---- The host process ------------------------------------------------------

class CompressingHost : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    const uint16_t base = tarn::test::FreePortSequence(2, 1);
    ASSERT_NE(base, 0u);
    hostPort_ = base;
    clientPort_ = static_cast<uint16_t>(base + 1);
    dir_ = fs::temp_directory_path() / ("tarn-compress-" + std::to_string(base));
    fs::create_directories(dir_);
    fs::copy_file(TARN_SHIPPED_PLUGIN, dir_ / "CMPRSS01.DLL", fs::copy_options::overwrite_existing);
    fs::current_path(dir_);
    ASSERT_EQ(tarn_Init(), TARN_OK);
    ASSERT_EQ(tarn_SetPorts(hostPort_, clientPort_), TARN_OK);
    ASSERT_EQ(tarn_InitTCPIP(nullptr), TARN_OK);
    ASSERT_EQ(tarn_EnableServerCompression(1), TARN_OK);
    SessionDesc d{};
    d.size = 256;
    d.maxPlayers = 4;
    std::memcpy(d.instanceGuid, kInstance, 16);
    std::memcpy(d.applicationGuid, kApp, 16);
    ASSERT_EQ(tarn_HostSession(&d), TARN_OK);
  }
  void TearDown() override {
    tarn_Close();
    fs::current_path(saved_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    fs::remove_all(ClientDir(), ignored);
    fs::remove_all(LibraryCopyDir(), ignored);
  }

  fs::path ClientDir() const { return dir_.string() + "-client"; }
  fs::path LibraryCopyDir() const { return dir_.string() + "-library"; }

  void Send(const Bytes& b, PlayerId to) {
    EXPECT_EQ(tarn_SendToClient(b.data(), static_cast<uint32_t>(b.size()), to), TARN_OK);
  }

  fs::path saved_;
  fs::path dir_;
  uint16_t hostPort_ = 0;
  uint16_t clientPort_ = 0;
};

TEST_P(CompressingHost, ClientReceivesWhatItCanExpand) {
  const bool withPlugin = GetParam();
  const std::string log = (dir_ / "client.log").string();
  fs::create_directories(ClientDir());
  std::string searchPath;
  tarn::tool::ReadEnvironment("LD_LIBRARY_PATH", &searchPath);
#ifdef _WIN32
  // Windows looks in the current directory.
  if (withPlugin) {
    fs::copy_file(TARN_SHIPPED_PLUGIN, ClientDir() / "CMPRSS01.DLL", fs::copy_options::overwrite_existing);
  }
#else
  if (!withPlugin) {
    // A plug-in planted in the current directory is not loaded; the library
    // copy beside no plug-in is the one the client runs.
    fs::copy_file(TARN_SHIPPED_PLUGIN, ClientDir() / "CMPRSS01.DLL", fs::copy_options::overwrite_existing);
    fs::create_directories(LibraryCopyDir());
    fs::copy_file(TARN_SHARED_LIBRARY, LibraryCopyDir() / TARN_SHARED_LIBRARY_SONAME,
                  fs::copy_options::overwrite_existing);
    tarn::tool::SetEnvironment("LD_LIBRARY_PATH", LibraryCopyDir().string().c_str());
  }
#endif
  tarn::tool::ChildProcess child;
  const bool spawned = tarn::tool::SpawnProcess(
      {tarn::test::ThisProgram(), "--gtest_filter=CompressionClient.Scenario", "--compression-client",
       std::to_string(clientPort_), "--to", std::to_string(hostPort_), "--with-plugin",
       withPlugin ? "1" : "0", "--cwd", ClientDir().string()},
      log, &child);
  tarn::tool::SetEnvironment("LD_LIBRARY_PATH", searchPath.c_str());
  ASSERT_TRUE(spawned);

  Bytes buffer(TARN_MAX_PAYLOAD);
  int exitCode = -1;
  bool finished = false;
  for (auto end = Clock::now() + std::chrono::seconds(40); Clock::now() < end;) {
    if (tarn::tool::WaitProcess(child, 0, &exitCode)) {
      finished = true;
      break;
    }
    uint32_t size = 0;
    uint32_t tag = 0;
    while (tarn_GetMessage(buffer.data(), &size, &tag) == TARN_OK) {
      if (tag == 0) continue;
      // One pass apart, so that the messages leave in separate flushes.
      Send(Compressible(), tag);
      Pause(20);
      Send(Incompressible(), tag);
      Pause(20);
      Send(Short(), tag);
    }
    Pause(5);
  }
  if (!finished) tarn::tool::KillProcess(child);
  const std::string output = tarn::test::ReadFileText(log);
  EXPECT_TRUE(finished) << "the client did not finish in time\n" << output;
  EXPECT_EQ(exitCode, 0) << output;
}

// Bool() yields false and true. The function turns them into readable test names, which GoogleTest
// requires to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutPlugin, CompressingHost, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? std::string("WithPlugin")
                                             : std::string("WithoutPlugin");
                         });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Registered before RUN_ALL_TESTS so that the child's filter finds it; a process started without
  // the flag does not have the scenario at all.
  if (!Arg("--compression-client").empty()) {
    tarn::test::RegisterChildScenario("CompressionClient", ClientScenario);
  }
  return RUN_ALL_TESTS();
}
