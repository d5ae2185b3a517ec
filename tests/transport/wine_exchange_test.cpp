// The Linux build and the Windows build under wine exchange frames on
// loopback: this program's library sends frames to the Windows frame echo and
// checks what comes back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "support/library_endpoints.h"
#include "support/test_peer.h"
#include "transport/frames.h"

namespace tarn {
namespace {

uint16_t FreePort() {
  test::TestPeer probe(1);
  return probe.Port();
}

std::string WineEnvironment() {
  return std::string("WINEPREFIX='") + TARN_WINE_PREFIX +
         "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' ";
}

TEST(WineExchange, LinuxAndWindowsBuildsExchangeFrames) {
  ASSERT_TRUE(std::filesystem::exists(TARN_WIN32_FRAME_ECHO))
      << "no Windows build at " << TARN_WIN32_FRAME_ECHO;

  const uint16_t echoPort = FreePort();
  const uint16_t myPort = FreePort();
  ASSERT_NE(echoPort, myPort);
  test::LibraryEndpoints endpoints(echoPort, kBindFixed, myPort);
  ASSERT_EQ(endpoints.OpenResult(), 0u);

  // Every output of wine goes to /dev/null: its helper processes would hold
  // the test's output open otherwise.
  const std::string command = WineEnvironment() + "timeout -k 5 90 wine '" + TARN_WIN32_FRAME_ECHO +
                              "' " + std::to_string(echoPort) + " " + std::to_string(myPort) +
                              " 80000 </dev/null >/dev/null 2>&1";
  int echoStatus = -1;
  std::thread echo([&] { echoStatus = std::system(command.c_str()); });

  std::mt19937 random(11);
  std::vector<std::vector<uint8_t>> bodies;
  for (size_t size : {size_t{5}, size_t{31}, size_t{32}, size_t{1000}, size_t{8000}}) {
    std::vector<uint8_t> body(size);
    for (uint8_t& b : body) b = static_cast<uint8_t>(random());
    bodies.push_back(body);
  }
  // A body whose plain header word would be 0 travels in the extended form.
  std::vector<uint8_t> zeroWord(32, 0);
  zeroWord[0] = 0x80;
  zeroWord[1] = 0x10;
  zeroWord[2] = 0x20;
  bodies.push_back(zeroWord);

  const uint32_t start = RealClockMs();
  const uint32_t limitMs = 60000;  // wine's first start in a prefix is slow
  const uint32_t loopback = test::LoopbackAddress(1);
  size_t confirmed = 0;
  for (const std::vector<uint8_t>& body : bodies) {
    bool echoed = false;
    while (!echoed && RealClockMs() - start < limitMs) {
      ASSERT_EQ(SendPlainFrame(body.data(), static_cast<int32_t>(body.size()), loopback), 0u);
      const uint32_t sent = RealClockMs();
      while (!echoed && RealClockMs() - sent < 250) {
        test::ReceivedFrame frame = test::ReceiveWithin(50);
        // Duplicates of an earlier body come back after a resend.
        echoed = frame.result == 0 && frame.body == body;
      }
    }
    ASSERT_TRUE(echoed) << "no echo of a body of " << body.size() << " bytes";
    ++confirmed;
  }
  const uint8_t stop = 0xFF;
  for (int i = 0; i < 5; ++i) {
    SendPlainFrame(&stop, 1, loopback);
    SleepMs(20);
  }
  echo.join();
  // Let this prefix's wineserver end by itself; never leave it waiting.
  std::system((WineEnvironment() + "timeout 30 wineserver -w </dev/null >/dev/null 2>&1").c_str());
  EXPECT_EQ(confirmed, bodies.size());
  EXPECT_EQ(echoStatus, 0);
}

}  // namespace
}  // namespace tarn
