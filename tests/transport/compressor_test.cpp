// The compression plug-in: finding and loading it in a directory,
// the compress-or-plain rule of the host's sender, and the expansion of
// compressed frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "support/library_endpoints.h"
#include "support/test_peer.h"
#include "transport/compressor.h"
#include "transport/plugin_search.h"
#include "transport/transport_result.h"
#include "transport/transport_state.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::LibraryEndpoints;
using test::TestPeer;

// Runs each test in a directory of its own, the current directory while the
// test runs, so that the loader sees exactly the files the test put there.
class PluginDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("tarn-plugin-" + std::string(info->name()) + "-" + std::to_string(RealClockMs()));
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    UnloadCompressor();
    fs::current_path(saved_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  void Place(const char* from, const char* name) {
    fs::copy_file(from, dir_ / name, fs::copy_options::overwrite_existing);
  }

  fs::path saved_;
  fs::path dir_;
};

TEST(PluginPattern, MatchesAsADirectorySearchDoes) {
  struct Case {
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"CMPRSS01.DLL", true}, {"cmprss01.dll", true}, {"CmPrSsAB.Dll", true},
      {"CMPRSS1.DLL", false}, {"CMPRSS001.DLL", false}, {"CMPRSS01.DLLX", false},
      {"XCMPRSS01.DLL", false}, {"CMPRSS01DLL", false}, {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesFilePattern(c.name, kPluginPattern), c.matches) << c.name;
  }
}

TEST_F(PluginDirectory, NoMatchingFileReports103) {
  std::ofstream(dir_ / "CMPRSS.DLL") << "x";
  EXPECT_EQ(LoadCompressor(dir_.string()), kNoCompressor);
  EXPECT_EQ(transportState.compressionAvailable, 0u);
}

TEST_F(PluginDirectory, FileThatIsNoLibraryReports104) {
  std::ofstream(dir_ / "CMPRSS01.DLL") << "this is not a library";
  EXPECT_EQ(LoadCompressor(dir_.string()), kCompressorLoad);
  EXPECT_EQ(transportState.compressionAvailable, 0u);
}

TEST_F(PluginDirectory, LibraryMissingAnEntryPointReports105AndIsUnloaded) {
  Place(TARN_PARTIAL_PLUGIN, "CMPRSS05.DLL");
  EXPECT_EQ(LoadCompressor(dir_.string()), kCompressorEntry);
  EXPECT_EQ(transportState.compressionAvailable, 0u);
  EXPECT_EQ(transportState.compressEntry, nullptr);
  EXPECT_EQ(transportState.expandEntry, nullptr);
}

TEST_F(PluginDirectory, TheFirstMatchIsTaken) {
  Place(TARN_SHIPPED_PLUGIN, "CMPRSS01.DLL");
  Place(TARN_PARTIAL_PLUGIN, "CMPRSS02.DLL");
  EXPECT_EQ(LoadCompressor(dir_.string()), 0u);
  UnloadCompressor();
  fs::remove(dir_ / "CMPRSS01.DLL");
  Place(TARN_SHIPPED_PLUGIN, "CMPRSS03.DLL");
  EXPECT_EQ(LoadCompressor(dir_.string()), kCompressorEntry);
}

TEST_F(PluginDirectory, LowerCaseFileNameIsFound) {
  Place(TARN_SHIPPED_PLUGIN, "cmprss07.dll");
  EXPECT_EQ(LoadCompressor(dir_.string()), 0u);
  EXPECT_EQ(transportState.compressionAvailable, 1u);
}

TEST_F(PluginDirectory, EachOpeningLoadsAgainAndCallsInitAgain) {
  Place(TARN_CONTROLLED_PLUGIN, "CMPRSS01.DLL");
  // A handle of the test's own keeps the module, and its count, resident.
  LibraryHandle own = OpenLibrary((dir_ / "CMPRSS01.DLL").string().c_str());
  ASSERT_NE(own, nullptr);
  auto initCalls = reinterpret_cast<int32_t (*)()>(FindLibrarySymbol(own, "test_init_calls"));
  ASSERT_NE(initCalls, nullptr);
  for (int32_t opening = 1; opening <= 2; ++opening) {
    LibraryEndpoints endpoints(9);
    ASSERT_EQ(endpoints.OpenResult(), 0u);
    EXPECT_EQ(LoadCompressor(dir_.string()), 0u);
    EXPECT_EQ(initCalls(), opening);
  }
  EXPECT_EQ(transportState.compressionAvailable, 0u);
  CloseLibrary(own);
}

// The controlled plug-in loaded, endpoints open and a peer that receives what
// the library sends.
class CompressOrPlain : public PluginDirectory {
 protected:
  void SetUp() override {
    PluginDirectory::SetUp();
    Place(TARN_CONTROLLED_PLUGIN, "CMPRSS01.DLL");
    ASSERT_TRUE(peer_.IsOpen());
    endpoints_ = std::make_unique<LibraryEndpoints>(peer_.Port());
    ASSERT_EQ(endpoints_->OpenResult(), 0u);
    ASSERT_EQ(LoadCompressor(dir_.string()), 0u);
    own_ = OpenLibrary((dir_ / "CMPRSS01.DLL").string().c_str());
    setBits_ = reinterpret_cast<void (*)(int32_t)>(FindLibrarySymbol(own_, "test_set_bits"));
    setExpand_ =
        reinterpret_cast<void (*)(int32_t)>(FindLibrarySymbol(own_, "test_set_expand_result"));
    ASSERT_NE(setBits_, nullptr);
    ASSERT_NE(setExpand_, nullptr);
  }
  void TearDown() override {
    endpoints_.reset();
    CloseLibrary(own_);
    PluginDirectory::TearDown();
  }

  TestPeer peer_{1, 0};
  std::unique_ptr<LibraryEndpoints> endpoints_;
  LibraryHandle own_ = nullptr;
  void (*setBits_)(int32_t) = nullptr;
  void (*setExpand_)(int32_t) = nullptr;
};

TEST_F(CompressOrPlain, ShorterExtendedFramesOnlyAndByteRounding) {
  struct Case {
    int32_t bits;
    uint32_t serverCompression;
    size_t datagram;
    bool compressed;
  };
  const Case cases[] = {
      {90 * 8, 1, 100, true},    // 90 + 10 is below 100 + 4
      {94 * 8, 1, 104, false},   // 94 + 10 is not below 104: plain
      {721, 1, 101, true},       // 721 bits round up to 91 bytes
      {90 * 8, 0, 104, false},   // compression off
      {-1, 1, 104, false},       // a failure of the plug-in
      {0, 1, 104, false},        // an empty form cannot travel
      {65536 * 8 + 1, 1, 104, false},  // more than the compression buffer holds
  };
  // Odd bytes, so that the plain frame keeps its plain form.
  const Bytes message(100, 0x43);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    setBits_(c.bits);
    ASSERT_EQ(SendCompressedOrPlain(message.data(), 100, test::LoopbackAddress(1),
                                    c.serverCompression),
              0u);
    uint32_t sender = 0;
    auto raw = peer_.ReceiveRaw(3000, &sender);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->size(), c.datagram);
    auto frame = test::ParseFrame(*raw);
    ASSERT_TRUE(frame.has_value());
    EXPECT_TRUE(frame->intact);
    EXPECT_EQ(frame->compressed, c.compressed);
    if (!c.compressed) {
      EXPECT_EQ(frame->body, message);
    }
  }
}

TEST_F(CompressOrPlain, ExpansionOutsideTheContractIsADamagedFrame) {
  const uint16_t libraryPort = endpoints_->ReceivePort();
  for (int32_t result : {-1, 65537, 70000}) {
    SCOPED_TRACE(result);
    setExpand_(result);
    ASSERT_EQ(peer_.SendExtended(Bytes(40, 7), true, libraryPort), 0u);
    auto got = test::ReceiveWithin(3000);
    EXPECT_EQ(got.result, kBadFrame);
    EXPECT_EQ(got.sender, 0u);
    EXPECT_EQ(got.length, 0u);
  }
  // Larger than the caller's room, though within the plug-in's own room.
  setExpand_(30);
  ASSERT_EQ(peer_.SendExtended(Bytes(10, 7), true, libraryPort), 0u);
  auto small = test::ReceiveWithin(3000, 20);
  EXPECT_EQ(small.result, kBadFrame);
  EXPECT_EQ(small.sender, 0u);
}

// The shipped plug-in: a compressed frame comes back as the exact message; a
// process without a plug-in drops it with 106.
TEST_F(PluginDirectory, ShippedPluginExpandsToTheExactBytes) {
  Place(TARN_SHIPPED_PLUGIN, "CMPRSS01.DLL");
  TestPeer peer(1, 0);
  ASSERT_TRUE(peer.IsOpen());
  LibraryEndpoints endpoints(peer.Port());
  ASSERT_EQ(endpoints.OpenResult(), 0u);
  ASSERT_EQ(LoadCompressor(dir_.string()), 0u);

  Bytes message(1200);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>((i / 16) % 7);
  ASSERT_EQ(SendCompressedOrPlain(message.data(), 1200, test::LoopbackAddress(1), 1), 0u);
  auto frame = peer.Receive(3000);
  ASSERT_TRUE(frame.has_value());
  ASSERT_TRUE(frame->compressed);
  EXPECT_LT(frame->body.size() + 10, message.size() + 4);

  // The compressed form sent back to the library expands to the message.
  ASSERT_EQ(peer.SendExtended(frame->body, true, endpoints.ReceivePort()), 0u);
  auto expanded = test::ReceiveWithin(3000);
  EXPECT_EQ(expanded.result, 0u);
  EXPECT_EQ(expanded.body, message);

  UnloadCompressor();
  ASSERT_EQ(peer.SendExtended(frame->body, true, endpoints.ReceivePort()), 0u);
  auto refused = test::ReceiveWithin(3000);
  EXPECT_EQ(refused.result, kCompressionOff);
  EXPECT_EQ(refused.sender, 0u);
}

}  // namespace
}  // namespace tarn
