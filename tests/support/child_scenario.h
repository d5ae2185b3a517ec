// The part that a child process plays in an end-to-end test: a test of its
// own in the child only. The program's main registers it when its command
// line names the child's role, before GoogleTest runs, so that the parent's
// runs (and the test lists that CTest reads) have no skipped test for it.
#pragma once

#include <gtest/gtest.h>

namespace tarn::test {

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
