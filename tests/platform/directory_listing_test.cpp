// A directory's regular files: what the plug-in search sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "platform/directory_listing.h"

namespace {

namespace fs = std::filesystem;

class DirectoryListing : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("tarn-listing-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    fs::current_path(dir_);
    listed_ = dir_;
  }
  void TearDown() override {
    fs::current_path(saved_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const tarn::DirectoryFile& f : tarn::ListDirectoryFiles(listed_.string())) {
      EXPECT_TRUE(fs::equivalent(fs::path(f.path), listed_ / f.name)) << f.path;
      names.push_back(f.name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path saved_;
  fs::path dir_;
  // The directory Names() lists: dir_, unless a test lists another.
  fs::path listed_;
};

TEST_F(DirectoryListing, AnEmptyDirectoryHasNoFiles) { EXPECT_TRUE(Names().empty()); }

TEST_F(DirectoryListing, ListsRegularFilesOnlyWithTheirFullPaths) {
  std::ofstream(dir_ / "CMPRSS01.DLL") << "x";
  std::ofstream(dir_ / "notes.txt") << "y";
  // A directory with a plug-in's name is no plug-in.
  fs::create_directory(dir_ / "CMPRSS00.DLL");
  // This file must not appear in the result either: subdirectories are not searched.
  std::ofstream(dir_ / "CMPRSS00.DLL" / "inner.txt") << "z";
  EXPECT_EQ(Names(), (std::vector<std::string>{"CMPRSS01.DLL", "notes.txt"}));
}

TEST_F(DirectoryListing, ALinkCountsAsWhatItPointsTo) {
  std::ofstream(dir_ / "real.DLL") << "x";
  fs::create_directory(dir_ / "sub");
  std::error_code failed;
  fs::create_symlink(dir_ / "real.DLL", dir_ / "link.DLL", failed);
  if (!failed) fs::create_directory_symlink(dir_ / "sub", dir_ / "sublink", failed);
  if (failed) {
    // The Windows build makes no link under wine (its C++ runtime makes
    // none, and wine's CreateSymbolicLink reports success and makes none):
    // its tests list a directory of the same entries whose links the system
    // that wine runs on made (TARN_TEST_LINKED_DIRECTORY).
    const char* made = std::getenv("TARN_TEST_LINKED_DIRECTORY");
    if (made == nullptr || *made == '\0') {
      GTEST_SKIP() << "symbolic links cannot be made here: " << failed.message();
    }
    listed_ = made;
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"link.DLL", "real.DLL"}));
}

}  // namespace
