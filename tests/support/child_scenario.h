// The part that a child process plays in an end-to-end test: a test of its
// own in the child only. The program's main registers it when its command
// line names the child's role, before GoogleTest runs, so that the parent's
// runs (and the test lists that CTest reads) have no skipped test for it.
// Also what both sides of such a test read: the command line that names the
// role, this program's path to start it again, and the child's output file.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/process.h"

namespace tarn::test {

// The value after `name` on the command line, or empty.
inline std::string Arg(const char* name) {
  const auto args = ::testing::internal::GetArgvs();
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) return args[i + 1];
  }
  return {};
}

// This program, to be started again as a child.
inline std::string ThisProgram() { return tool::SelfPath(::testing::internal::GetArgvs()[0].c_str()); }

// The whole of a file, such as a child's output; empty when there is none.
inline std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

using ChildScenario = void (*)();

class ChildScenarioTest : public ::testing::Test {
 public:
  explicit ChildScenarioTest(ChildScenario body) : body_(body) {}
  void TestBody() override { body_(); }

 private:
  ChildScenario body_;
};

// Registers suite.Scenario, running body.
inline void RegisterChildScenario(const char* suite, ChildScenario body) {
  ::testing::RegisterTest(suite, "Scenario", nullptr, nullptr, __FILE__, __LINE__,
                          [body]() -> ::testing::Test* { return new ChildScenarioTest(body); });
}

}  // namespace tarn::test
