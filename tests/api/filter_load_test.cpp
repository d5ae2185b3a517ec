// tarn_LoadIPFilterFile: its results, and when a loaded table takes effect on
// what the frame receive lets through.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/library_endpoints.h"
#include "support/test_peer.h"
#include "tarn/tarn.h"
#include "transport/transport_result.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

class FilterLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name and the clock keep test processes that run in parallel from sharing a file.
    path_ = fs::temp_directory_path() /
            ("tarn-filter-" + std::string(info->name()) + "-" + std::to_string(RealClockMs()));
    ASSERT_EQ(tarn_Init(), TARN_OK);
  }
  void TearDown() override {
    tarn_Close();
    std::error_code ignored;
    // The overload with an error code does not throw, so a file that cannot be removed does not
    // fail the test.
    fs::remove(path_, ignored);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next load reads it.
  void Write(const std::string& text) { std::ofstream(path_) << text; }
  // Opens the endpoints with the peer as destination.
  void Open(test::TestPeer& peer) {
    ASSERT_EQ(tarn_SetPorts(0, peer.Port()), TARN_OK);
    ASSERT_EQ(tarn_InitTCPIP(nullptr), TARN_OK);
    // Port 0 lets the system choose, so the port is read back after each opening; a second opening
    // may get another one.
    ASSERT_EQ(GetLocalPort(transportState.receiveSocket, &libraryPort_), 0u);
  }
  // Call only after Open, which sets the port. The result is 0 for a frame let through and
  // kSenderFiltered for one the table stops.
  uint32_t ResultOfOneFrame(test::TestPeer& peer) {
    EXPECT_EQ(peer.Send(test::Bytes(12, 1), libraryPort_), 0u);
    return test::ReceiveWithin(3000).result;
  }

  fs::path path_;
  uint16_t libraryPort_ = 0;
};

TEST_F(FilterLoad, UnopenableFileReports101AndKeepsTheTable) {
  test::TestPeer peer(1, 0);
  Open(peer);
  Write("127.0.0.1/1\n");
  ASSERT_EQ(tarn_LoadIPFilterFile(path_.string().c_str()), TARN_OK);
  EXPECT_EQ(tarn_LoadIPFilterFile((path_.string() + ".missing").c_str()), TARN_ERR_FILTER_FILE);
  EXPECT_EQ(tarn_LoadIPFilterFile(nullptr), TARN_ERR_FILTER_FILE);
  // The frame is still stopped, so neither failed load emptied the table.
  EXPECT_EQ(ResultOfOneFrame(peer), kSenderFiltered);
}

// A directory, a device or a pipe was opened and "loaded" as an empty file,
// with TARN_OK; a file of any text is still one the format accepts.
TEST_F(FilterLoad, OnlyARegularFileLoads) {
  test::TestPeer peer(1, 0);
  Open(peer);
  Write("127.0.0.1/1\n");
  ASSERT_EQ(tarn_LoadIPFilterFile(path_.string().c_str()), TARN_OK);
#ifdef _WIN32
  const char* device = "NUL";
#else
  const char* device = "/dev/null";
#endif
  const std::string directory = fs::temp_directory_path().string();
  for (const char* notAFile : {directory.c_str(), device}) {
    EXPECT_EQ(tarn_LoadIPFilterFile(notAFile), TARN_ERR_FILTER_FILE) << notAFile;
  }
  EXPECT_EQ(ResultOfOneFrame(peer), kSenderFiltered);
  // The length is given because the text starts with a zero byte, at which a plain C string would
  // end. Binary mode keeps Windows from changing the line ends.
  std::ofstream(path_, std::ios::binary) << std::string("\x00\xff\x13garbage\n# no range here\n127.0.0.2\n", 37);
  EXPECT_EQ(tarn_LoadIPFilterFile(path_.string().c_str()), TARN_OK);
  // The peer was filtered a moment ago, so this load did replace the table.
  EXPECT_EQ(ResultOfOneFrame(peer), 0u);
}

TEST_F(FilterLoad, LoadedAfterOpeningFiltersUntilTheNextOpening) {
  test::TestPeer peer(1, 0);
  Open(peer);
  // The unreadable first line must not keep the second from loading.
  Write("garbage\n127.0.0.0/2\n");
  ASSERT_EQ(tarn_LoadIPFilterFile(path_.string().c_str()), TARN_OK);
  EXPECT_EQ(ResultOfOneFrame(peer), kSenderFiltered);
  // A reload replaces the table at once.
  Write("10.0.0.1/1\n");
  ASSERT_EQ(tarn_LoadIPFilterFile(path_.string().c_str()), TARN_OK);
  EXPECT_EQ(ResultOfOneFrame(peer), 0u);
  Write("127.0.0.1/1\n");
  ASSERT_EQ(tarn_LoadIPFilterFile(path_.string().c_str()), TARN_OK);
  ASSERT_EQ(tarn_CloseTCPIP(), TARN_OK);
  Open(peer);
  // The table loaded just before the close would stop this peer, so the new opening must have
  // dropped it.
  EXPECT_EQ(ResultOfOneFrame(peer), 0u);
}

TEST_F(FilterLoad, LoadedBeforeOpeningFiltersNothing) {
  Write("127.0.0.1/1\n");
  // The load reports success although the opening below discards the table.
  EXPECT_EQ(tarn_LoadIPFilterFile(path_.string().c_str()), TARN_OK);
  test::TestPeer peer(1, 0);
  Open(peer);
  EXPECT_EQ(ResultOfOneFrame(peer), 0u);
}

TEST_F(FilterLoad, EmptyFileLoadsAndFiltersNothing) {
  test::TestPeer peer(1, 0);
  Open(peer);
  Write("");
  EXPECT_EQ(tarn_LoadIPFilterFile(path_.string().c_str()), TARN_OK);
  EXPECT_EQ(ResultOfOneFrame(peer), 0u);
}

}  // namespace
}  // namespace tarn
