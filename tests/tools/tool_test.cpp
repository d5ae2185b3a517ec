// The `tarn` tool against a host that the tool itself runs: the session
// table, and the documented exit code and message of every failure.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/port_holder.h"

namespace {

using tarn::tool::ChildProcess;

struct ToolRun {
  int exitCode = -1;
  std::string output;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    hostPort_ = tarn::test::FreePortSequence(2, 1);
    ASSERT_NE(hostPort_, 0u);
    clientPort_ = static_cast<uint16_t>(hostPort_ + 1);
    log_ = "tool_test_" + std::to_string(hostPort_);
  }
  void TearDown() override {
    if (host_.handle != 0) tarn::tool::KillProcess(host_);
    std::remove((log_ + ".host").c_str());
    std::remove((log_ + ".run").c_str());
  }

  ToolRun Tarn(std::vector<std::string> args) {
    args.insert(args.begin(), TARN_TOOL_PATH);
    ToolRun run;
    ChildProcess child;
    if (!tarn::tool::SpawnProcess(args, log_ + ".run", &child)) return run;
    if (!tarn::tool::WaitProcess(child, 30000, &run.exitCode)) tarn::tool::KillProcess(child);
    run.output = ReadFile(log_ + ".run");
    return run;
  }

  // A host on hostPort_ that answers clients on clientPort_.
  void StartHost(std::vector<std::string> extra) {
    std::vector<std::string> args = {TARN_TOOL_PATH, "host", "--port", std::to_string(hostPort_),
                                     "--send-port", std::to_string(clientPort_), "--seconds", "30"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(tarn::tool::SpawnProcess(args, log_ + ".host", &host_));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ReadFile(log_ + ".host").find("hosting") == std::string::npos &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::vector<std::string> ClientPorts() {
    return {"--port", std::to_string(clientPort_), "--send-port", std::to_string(hostPort_)};
  }

  uint16_t hostPort_ = 0;
  uint16_t clientPort_ = 0;
  std::string log_;
  ChildProcess host_;
};

TEST_F(Tool, ListPrintsTheHostedSession) {
  StartHost({"--name", "list me", "--password", "pw", "--max-players", "6"});
  std::vector<std::string> args = {"list", "127.0.0.1", "--seconds", "1"};
  for (const std::string& a : ClientPorts()) args.push_back(a);
  const ToolRun run = Tarn(args);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("INSTANCE"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("127.0.0.1"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("0/6"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("yes"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("list me"), std::string::npos) << run.output;
}

TEST_F(Tool, BadArgumentsGiveExitCodeOneAndSayWhy) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"bogus"}, "unknown command bogus"},
      {{"list"}, "list needs one host address"},
      {{"list", "127.0.0.1", "--port"}, "option --port needs a value"},
      {{"list", "127.0.0.1", "--port", "70000"}, "a port is a number"},
      {{"join", "127.0.0.1"}, "join needs --name"},
      {{"join", "127.0.0.1", "--name", "x", "--first", "--session", "00"}, "either --session"},
      {{"host", "--max-players", "0"}, "--max-players"},
      {{"host", "--colour", "red"}, "unknown option --colour"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tarn(c.args);
    EXPECT_EQ(run.exitCode, 1) << c.args[0];
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
  const ToolRun help = Tarn({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("exit codes"), std::string::npos);
}

TEST_F(Tool, UnresolvedAddressAndMissingSessionHaveTheirCodes) {
  const ToolRun unresolved = Tarn({"list", "no-such-host.invalid", "--seconds", "1"});
  EXPECT_EQ(unresolved.exitCode, 3) << unresolved.output;
  EXPECT_NE(unresolved.output.find("does not resolve"), std::string::npos) << unresolved.output;

  std::vector<std::string> args = {"list", "127.0.0.1", "--seconds", "1"};
  for (const std::string& a : ClientPorts()) args.push_back(a);
  const ToolRun none = Tarn(args);
  EXPECT_EQ(none.exitCode, 4) << none.output;
  EXPECT_NE(none.output.find("no session found"), std::string::npos) << none.output;
}

TEST_F(Tool, RefusedJoinsNameTheResult) {
  StartHost({"--password", "right", "--max-players", "1"});
  std::vector<std::string> wrong = {"join", "127.0.0.1", "--name", "eve", "--password", "wrong"};
  std::vector<std::string> full = {"join", "127.0.0.1", "--name", "bob", "--password", "right"};
  for (const std::string& a : ClientPorts()) {
    wrong.push_back(a);
    full.push_back(a);
  }
  const ToolRun refused = Tarn(wrong);
  EXPECT_EQ(refused.exitCode, 5) << refused.output;
  EXPECT_NE(refused.output.find("TARN_ERR_WRONG_PASSWORD"), std::string::npos) << refused.output;
  // One player entry, the host's own share: no room for a client.
  const ToolRun rejected = Tarn(full);
  EXPECT_EQ(rejected.exitCode, 6) << rejected.output;
  EXPECT_NE(rejected.output.find("TARN_ERR_JOIN_REJECTED"), std::string::npos) << rejected.output;
}

}  // namespace
