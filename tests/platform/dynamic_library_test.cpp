#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dynamic_library.h"

namespace tarn {
namespace {

TEST(DynamicLibrary, LoadsModuleAndCallsEntryPointByName) {
  LibraryHandle module = OpenLibrary(TARN_TEST_MODULE_PATH);
  ASSERT_NE(module, nullptr);
  auto answer = reinterpret_cast<int (*)()>(FindLibrarySymbol(module, "tarn_test_module_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(FindLibrarySymbol(module, "no_such_entry_point"), nullptr);
  CloseLibrary(module);
}

TEST(DynamicLibrary, MissingFileGivesNoHandle) {
  EXPECT_EQ(OpenLibrary("tarn_no_such_module_here.dll"), nullptr);
  // The null handle of a failed open may go on to lookup and close without a check.
  EXPECT_EQ(FindLibrarySymbol(nullptr, "anything"), nullptr);
  CloseLibrary(nullptr);
}

// On Linux the current directory may be anyone's: the plug-in is looked for
// beside the code itself (this program, built into bin/ beside the test
// module), wherever the process runs. Windows keeps the current directory.
TEST(DynamicLibrary, PluginDirectoryIsBesideTheCodeOrOnWindowsTheCurrentDirectory) {
  namespace fs = std::filesystem;
  const fs::path saved = fs::current_path();
  const fs::path elsewhere = fs::temp_directory_path();
  fs::current_path(elsewhere);
  const fs::path there = fs::current_path();
  const std::string found = PluginDirectory();
  fs::current_path(saved);
  ASSERT_FALSE(found.empty());
#ifdef _WIN32
  EXPECT_EQ(fs::path(found), there) << found;
#else
  EXPECT_TRUE(fs::equivalent(found, fs::path(TARN_TEST_MODULE_PATH).parent_path())) << found;
#endif
}

}  // namespace
}  // namespace tarn
