/*
 * Loads a module built for the tests and calls a function found in it by name, then checks that a
 * missing name or file gives null.
 */
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tarn
