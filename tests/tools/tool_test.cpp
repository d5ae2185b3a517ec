// The `tarn` tool against a host that the tool itself runs: the session
// table, and the documented exit code and message of every failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/port_holder.h"
#include "tarn/tarn.h"

namespace {

using tarn::tool::ChildProcess;

// Runs the tool at TARN_TOOL_PATH as child processes and judges each run by its exit code and by
// fragments of its printed text. The fixture picks two free ports per test and crosses them, so
// that a host in the background and a client in the foreground send to each other's receiving
// port. The host writes to one log file and the command under test to another. A test starts the
// host, waits for its first line, runs a command and then reads the two files, polling wherever
// the text may come later. The shell fixture adds a chosen standard input and signals to single
// processes.
struct ToolRun {
  // Stays -1 when the tool could not be started. No test expects that code, so such a run fails
  // its check.
  int exitCode = -1;
  std::string output;
};

// A file that cannot be opened gives an empty string, so the polling loops may call this before
// the child has created its log.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string Repeated(const std::string& part, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += part;
  return text;
}

// Counts matches that do not overlap, because each search resumes behind the last match: "aa" is
// found once in "aaa". The word must not be empty, or the search would not move on.
size_t CountOf(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    // Asks for two ports that lie 1 apart, with 0 as the sign of failure. Only the first is
    // returned; the second is worked out from it below.
    hostPort_ = tarn::test::FreePortSequence(2, 1);
    ASSERT_NE(hostPort_, 0u);
    clientPort_ = static_cast<uint16_t>(hostPort_ + 1);
    // The port in the name keeps the files of fixtures with different ports apart, when tests run
    // side by side in one folder.
    log_ = "tool_test_" + std::to_string(hostPort_);
  }
  void TearDown() override {
    // A handle of 0 means there is no host left to kill. A test that has waited for the host's end
    // itself must set it to 0, since the system may give that process id to another process
    // afterwards.
    if (host_.handle != 0) tarn::tool::KillProcess(host_);
    std::remove((log_ + ".host").c_str());
    std::remove((log_ + ".run").c_str());
  }

  // Runs one command to its end, with the tool's path put in front of the arguments. Each call
  // writes to the same .run file, so the text is copied into the result before the next call.
  ToolRun Tarn(std::vector<std::string> args) {
    args.insert(args.begin(), TARN_TOOL_PATH);
    ToolRun run;
    ChildProcess child;
    if (!tarn::tool::SpawnProcess(args, log_ + ".run", &child)) return run;
    // A tool that hangs is killed after 30 seconds. What it had printed by then is still read
    // below, so the failure message can show it.
    if (!tarn::tool::WaitProcess(child, 30000, &run.exitCode)) tarn::tool::KillProcess(child);
    run.output = ReadFile(log_ + ".run");
    return run;
  }

  // A host on hostPort_ that answers clients on clientPort_.
  void StartHost(std::vector<std::string> extra) {
    // The host receives on hostPort_ and sends to clientPort_, the mirror image of ClientPorts.
    // The test's own options go behind these.
    std::vector<std::string> args = {TARN_TOOL_PATH, "host", "--port", std::to_string(hostPort_),
                                     "--send-port", std::to_string(clientPort_), "--seconds", "30"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(tarn::tool::SpawnProcess(args, log_ + ".host", &host_));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // A client started before the host is up would find no session, so this polls the log for the
    // word the host prints once it runs. After 5 seconds the loop ends without a failure of its
    // own, and the test's later checks show what is missing.
    while (ReadFile(log_ + ".host").find("hosting") == std::string::npos &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Polls until the text is in the file or 10 seconds are over. The file is read before the clock
  // is checked, so text that is already there counts at once. The result must be checked by the
  // caller, as a timeout reports nothing here.
  bool WaitForOutput(const std::string& path, const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ReadFile(path).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // With a host on 5000 this gives --port 5001 --send-port 5000, while the host itself has --port
  // 5000 --send-port 5001. Both sides must stay crossed like this or they do not hear each other.
  std::vector<std::string> ClientPorts() {
    return {"--port", std::to_string(clientPort_), "--send-port", std::to_string(hostPort_)};
  }

  uint16_t hostPort_ = 0;
  uint16_t clientPort_ = 0;
  std::string log_;
  ChildProcess host_;
};

TEST_F(Tool, ListPrintsTheHostedSession) {
  // Each option given here comes back in the table: 6 as the limit in 0/6, with no client joined
  // yet, and the name in full. The password itself is not looked for, just the word yes.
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

// No host is started, since each of these command lines has to fail on its arguments alone.
TEST_F(Tool, BadArgumentsGiveExitCodeOneAndSayWhy) {
  struct Case {
    std::vector<std::string> args;
    // A fragment of the expected text, searched for anywhere in the output, so the wording around
    // it may change.
    const char* message;
  };
  // The port cases sit at two different limits: 70000 is above the general maximum of 65535, while
  // demo stops one lower, so that 65535 is already too much for it.
  const Case cases[] = {
      {{"bogus"}, "unknown command bogus"},
      {{"list"}, "list needs one host address"},
      {{"list", "127.0.0.1", "--port"}, "option --port needs a value"},
      {{"list", "127.0.0.1", "--port", "70000"}, "a port is a number"},
      {{"join", "127.0.0.1"}, "join needs --name"},
      {{"join", "127.0.0.1", "--name", "x", "--first", "--session", "00"}, "either --session"},
      {{"host", "--max-players", "0"}, "--max-players"},
      {{"host", "--colour", "red"}, "unknown option --colour"},
      {{"--version", "extra"}, "--version takes no arguments, but was given extra"},
      {{"demo", "--port", "65535"}, "--port is a number from 1 to 65534"},
      {{"list", "127.0.0.1", "--filter="}, "--filter names a file"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tarn(c.args);
    EXPECT_EQ(run.exitCode, 1) << c.args[0];
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
  // Help that was asked for is a success, so it gives 0 where the wrong arguments above give 1.
  const ToolRun help = Tarn({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("exit codes"), std::string::npos);
}

TEST_F(Tool, UnresolvedAddressAndMissingSessionHaveTheirCodes) {
  const ToolRun unresolved = Tarn({"list", "999.999.1.1", "--seconds", "1"});
  EXPECT_EQ(unresolved.exitCode, 3) << unresolved.output;
  EXPECT_NE(unresolved.output.find("does not resolve"), std::string::npos) << unresolved.output;
  // A bare number resolves for the system's resolver (1000 as 0.0.3.232),
  // and was asked for sessions there.
  std::vector<std::string> number = {"list", "1000", "--seconds", "1"};
  for (const std::string& a : ClientPorts()) number.push_back(a);
  const ToolRun refused = Tarn(number);
  EXPECT_EQ(refused.exitCode, 3) << refused.output;
  EXPECT_NE(refused.output.find("no IPv4 address"), std::string::npos) << refused.output;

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
  // A swarm's client says why in its row, as the join does.
  std::vector<std::string> swarm = {"swarm", "127.0.0.1", "--clients", "1", "--password", "right",
                                    "--seconds", "1"};
  for (const std::string& a : ClientPorts()) swarm.push_back(a);
  const ToolRun crowded = Tarn(swarm);
  EXPECT_EQ(crowded.exitCode, 6) << crowded.output;
  EXPECT_NE(crowded.output.find("127.0.0.2       not joined: the host refused the join: the session is full or "
                                "belongs to another application (TARN_ERR_JOIN_REJECTED, 768)\n"),
            std::string::npos)
      << crowded.output;
  // The host says so too, a line each with the address and the reason.
  EXPECT_TRUE(WaitForOutput(log_ + ".host", "[host] refused a join from 127.0.0.2: no room\n"))
      << ReadFile(log_ + ".host");
  const std::string host = ReadFile(log_ + ".host");
  EXPECT_NE(host.find("[host] refused a join from 127.0.0.1: wrong password\n"), std::string::npos) << host;
  EXPECT_NE(host.find("[host] refused a join from 127.0.0.1: no room\n"), std::string::npos) << host;
}

// The tool as part of a shell pipeline or under a signal: the shell runs it
// with the given standard input and its output into the run's file.
class ToolInShell : public Tool {
 protected:
  // Starts `tarn ARGS` through bash, standard input from `input` (a bash
  // redirection), keeping the tool's process id by exec.
  void StartInShell(const std::string& input, const std::vector<std::string>& args, ChildProcess* child) {
    // With bash -c, the first argument after the script becomes $0 and the rest become $@, so the
    // tool's path and its arguments pass through quoted and unsplit. The redirection is pasted in
    // as shell text, for example < <(echo ping), a form that needs bash and not a plain sh.
    // Because exec replaces the shell, the handle in child is the tool's own process, which Signal
    // relies on.
    std::string line = "exec \"$0\" \"$@\" " + input;
    std::vector<std::string> argv = {"/bin/bash", "-c", line, TARN_TOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_TRUE(tarn::tool::SpawnProcess(argv, log_ + ".run", child));
  }
  // Sends the signal by way of /bin/kill, using the handle as the process id, and waits until that
  // command is done. Its exit code is dropped, because the tests check what the signal does to the
  // tool.
  void Signal(const ChildProcess& child, const char* name) {
    ChildProcess killer;
    ASSERT_TRUE(tarn::tool::SpawnProcess({"/bin/kill", std::string("-") + name, std::to_string(child.handle)}, "",
                                         &killer));
    int ignored = 0;
    tarn::tool::WaitProcess(killer, 5000, &ignored);
  }
  std::vector<std::string> JoinArgs(const std::string& name) {
    // The = form of the options, as a user may write them.
    return {"join", "127.0.0.1", "--name", name, "--port=" + std::to_string(clientPort_),
            "--send-port=" + std::to_string(hostPort_)};
  }
};

TEST_F(Tool, EveryCommandHasItsHelpAndTheToolItsVersion) {
  for (const char* command : {"host", "list", "join", "demo", "swarm"}) {
    const ToolRun help = Tarn({command, "--help"});
    EXPECT_EQ(help.exitCode, 0) << command;
    EXPECT_NE(help.output.find(std::string("usage: tarn ") + command), std::string::npos) << help.output;
  }
  const ToolRun version = Tarn({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // The macro comes from the header this test is compiled with. The tool's line and the library's
  // line must both carry it, so a tool built against another library version fails here.
  EXPECT_NE(version.output.find(std::string("tarn ") + TARN_VERSION_STRING), std::string::npos) << version.output;
  EXPECT_NE(version.output.find(std::string("library ") + TARN_VERSION_STRING), std::string::npos)
      << version.output;
}

TEST_F(Tool, AWrongValueGivesOneLineNamingTheOptionAndItsForm) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::string longName(200, 'n');
  const Case cases[] = {
      {{"list", "127.0.0.1", "--port", "abc"}, "--port: a port is a number from 1 to 65535, not \"abc\""},
      {{"list", "127.0.0.1", "--send-port=0"}, "--send-port: a port is a number from 1 to 65535"},
      {{"list", "127.0.0.1", "--app=xyz"}, "--app is 32 hexadecimal digits"},
      {{"join", "127.0.0.1", "--name", "x", "--seconds", "0"}, "--seconds is a number from 1 to 3600"},
      {{"join", "127.0.0.1", "--name", std::string(128, 'p')}, "--name has at most 127 bytes"},
      // A limit in bytes: 43 three-byte characters are 129 bytes.
      {{"host", "--name", Repeated("\xE2\x82\xAC", 43)}, "--name has at most 127 bytes, not 129"},
      {{"host", "--password", std::string(65, 'w')}, "--password has at most 64 bytes, not 65"},
      {{"host", "--name", longName}, "--name has at most 127 bytes, not 200"},
      {{"host", "--echo=yes"}, "option --echo takes no value"},
      {{"host", "somewhere"}, "host takes no address"},
      {{"demo", "--fast"}, "unknown option --fast"},
      {{"swarm"}, "swarm needs one host address"},
      {{"swarm", "127.0.0.1", "--clients", "0"}, "--clients is a number from 1 to 250, not \"0\""},
      {{"swarm", "127.0.0.1", "--rate=fast"}, "--rate is a number from 1 to 10000"},
      {{"swarm", "127.0.0.1", "--echo", "--size", "8"}, "--size is at least 12 with --echo"},
      {{"swarm", "127.0.0.1", "--size", "65492"}, "--size is a number from 1 to 65491"},
      {{"swarm", "127.0.0.1", "--reliable", "--size", "8"}, "--size is at least 12 with --reliable"},
      {{"swarm", "127.0.0.1", "--reliable", "--size", "1048577"}, "--size is a number from 1 to 1048576"},
      {{"swarm", "127.0.0.1", "--first-address", "127.0.0"}, "--first-address is an IPv4 address"},
      {{"swarm", "127.0.0.1", "--first-address", "255.255.255.250", "--clients", "9"}, "leaves no room"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tarn(c.args);
    EXPECT_EQ(run.exitCode, 1) << c.message;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  }
}

TEST_F(ToolInShell, APipedJoinShowsTheEchoThatIsStillDue) {
  StartHost({"--echo"});
  // The second round joins the same running host with the same name and ports, so the first client
  // must have left both in a state that can be used again.
  for (int i = 0; i < 2; ++i) {
    ChildProcess join;
    StartInShell("< <(echo ping)", JoinArgs("piped"), &join);
    int exitCode = -1;
    ASSERT_TRUE(tarn::tool::WaitProcess(join, 20000, &exitCode));
    const std::string output = ReadFile(log_ + ".run");
    EXPECT_EQ(exitCode, 0) << output;
    // The input ends right after ping, so the echo arrives when the client has nothing more to
    // read. Finding it shows that the client stayed for it.
    EXPECT_NE(output.find(": ping"), std::string::npos) << output;
    // Nobody types into a pipe.
    EXPECT_EQ(output.find("each line you type"), std::string::npos) << output;
  }
}

// A host whose standard output nobody reads for a while (a pipe into a
// reader that starts late): every message is still echoed, quiet by default
// and with --verbose, where the lines a message that do not fit are counted
// and the count told once the reader reads.
TEST_F(ToolInShell, AHostWhoseOutputIsNotReadStillEchoesEveryMessage) {
  struct Case {
    std::vector<std::string> options;
    bool linesPerMessage;
  };
  const Case cases[] = {{{}, false}, {{"--verbose"}, true}};
  // About 400 KB of message lines: far more than the pipe and the host's
  // buffer hold.
  constexpr int kMessages = 400;
  const std::string input = "< <(sleep 1; for i in $(seq 1 " + std::to_string(kMessages) +
                            "); do printf 'echo%04d%01000d\\n' $i 0; sleep 0.005; done)";
  const std::string go = log_ + ".go";
  const std::string seen = log_ + ".seen";
  auto forget = [&] {
    std::remove(go.c_str());
    std::remove(seen.c_str());
  };
  for (const Case& c : cases) {
    forget();
    std::vector<std::string> args = {"host", "--port", std::to_string(hostPort_), "--send-port",
                                     std::to_string(clientPort_), "--seconds", "60", "--echo"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ChildProcess host;
    // The reader waits at most a minute for its start, whatever happens here.
    const std::string reader = "> >(for i in $(seq 1 600); do [ -e '" + go + "' ] && break; sleep 0.1; done; "
                               "exec cat > '" + seen + "')";
    StartInShell(reader, args, &host);
    host_ = host;

    ChildProcess join;
    std::vector<std::string> joinArgs = JoinArgs("echoed");
    joinArgs.insert(joinArgs.end(), {"--seconds", "20"});
    StartInShell(input, joinArgs, &join);
    int joinExit = -1;
    ASSERT_TRUE(tarn::tool::WaitProcess(join, 60000, &joinExit));
    const std::string output = ReadFile(log_ + ".run");
    EXPECT_EQ(joinExit, 0) << output.substr(0, 2000);
    EXPECT_EQ(CountOf(output, ": echo"), static_cast<size_t>(kMessages)) << output.substr(0, 2000);

    // Once the reader has caught up, the lines of the stop find room.
    std::ofstream(go) << "read now\n";
    EXPECT_TRUE(WaitForOutput(seen, c.linesPerMessage ? " not shown: " : " left\n")) << ReadFile(seen);
    Signal(host_, "TERM");
    int hostExit = -1;
    ASSERT_TRUE(tarn::tool::WaitProcess(host_, 10000, &hostExit));
    host_.handle = 0;
    EXPECT_EQ(hostExit, 0);
    ASSERT_TRUE(WaitForOutput(seen, "[host] session closed\n")) << ReadFile(seen).substr(0, 2000);
    const std::string lines = ReadFile(seen);
    EXPECT_NE(lines.find("\" joined\n"), std::string::npos) << lines.substr(0, 2000);
    if (!c.linesPerMessage) {
      EXPECT_EQ(lines.find("from 0x"), std::string::npos) << lines.substr(0, 2000);
      EXPECT_NE(lines.find(" left\n"), std::string::npos) << lines;
      EXPECT_EQ(lines.find("not shown"), std::string::npos) << lines;
      continue;
    }
    // Every message's line is shown or counted; the count may also hold the
    // leave's.
    const size_t shown = CountOf(lines, "[host] from 0x");
    size_t notShown = 0;
    const std::regex note(R"(\[host\] (\d+) lines? not shown: standard output was not read fast enough\n)");
    for (std::sregex_iterator it(lines.begin(), lines.end(), note), end; it != end; ++it) {
      notShown += std::stoul((*it)[1]);
    }
    EXPECT_GT(notShown, 0u) << lines.substr(0, 2000);
    EXPECT_GE(shown + notShown, static_cast<size_t>(kMessages)) << shown << " + " << notShown;
    EXPECT_LE(shown + notShown, static_cast<size_t>(kMessages) + 1) << shown << " + " << notShown;
  }
  forget();
}

// A host that offers compression: the echo of a long message comes back
// compressed (the plug-in lies beside the library, as a package installs
// it), as the client's trace shows.
TEST_F(ToolInShell, AHostWithCompressSendsCompressedFrames) {
  StartHost({"--echo", "--compress"});
  const std::string trace = log_ + ".trace";
  tarn::tool::SetEnvironment("TARN_TRACE", trace.c_str());
  ChildProcess join;
  StartInShell("< <(printf '%0300d\\n' 7)", JoinArgs("squeezed"), &join);
  tarn::tool::SetEnvironment("TARN_TRACE", "");
  int exitCode = -1;
  ASSERT_TRUE(tarn::tool::WaitProcess(join, 20000, &exitCode));
  EXPECT_EQ(exitCode, 0) << ReadFile(log_ + ".run");
  EXPECT_NE(ReadFile(log_ + ".run").find(": 0000000000"), std::string::npos) << ReadFile(log_ + ".run");
  EXPECT_NE(ReadFile(trace).find("compressed MSG_DATA"), std::string::npos) << ReadFile(trace);
  EXPECT_EQ(ReadFile(log_ + ".host").find("no compression plug-in"), std::string::npos)
      << ReadFile(log_ + ".host");
  std::remove(trace.c_str());
}

// A filter file was never checked: a directory, or a file without a single
// range, was taken silently, and nobody said what a file gave.
TEST_F(Tool, AFilterFileSaysWhatItGaveAndOneWithoutARangeIsRefused) {
  struct Case {
    std::string contents;  // "" for a directory in place of the file
    int exitCode;
    const char* message;
  };
  const Case cases[] = {
      {"10.9.9.0/256\n127.0.0.2\n# office\n\n", 4,
       "1 range loaded; 2 lines skipped: 1 an address without /n right after it (a.b.c.d/1 is one "
       "address), 1 not of the form a.b.c.d/n"},
      {"127.0.0.2\n1.2.3.4/300\n", 1, "holds no range"},
      {std::string("\x7f\x45\x4c\x46\x01\x00garbage", 13), 1, "holds no range"},
      {"\n", 4, "0 ranges loaded"},
      {"", 2, "cannot read the filter file"},
  };
  const std::string path = log_ + ".filter";
  for (const Case& c : cases) {
    std::filesystem::remove_all(path);
    if (c.contents.empty()) {
      std::filesystem::create_directory(path);
    } else {
      std::ofstream(path, std::ios::binary) << c.contents;
    }
    std::vector<std::string> args = {"list", "127.0.0.1", "--seconds", "1", "--filter", path};
    for (const std::string& a : ClientPorts()) args.push_back(a);
    const ToolRun run = Tarn(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
  std::filesystem::remove_all(path);
}

// A library without its plug-in beside it sent uncompressed and said
// nothing. (The tests run in the build's folder, which holds a plug-in: the
// current directory's is not the library's.)
TEST_F(Tool, CompressWithoutAPluginBesideTheLibrarySaysSo) {
  namespace fs = std::filesystem;
  const fs::path alone = fs::temp_directory_path() / ("tarn-alone-" + std::to_string(hostPort_));
  fs::create_directories(alone);
  fs::copy_file(TARN_SHARED_LIBRARY, alone / TARN_SHARED_LIBRARY_SONAME, fs::copy_options::overwrite_existing);
  std::string searchPath;
  tarn::tool::ReadEnvironment("LD_LIBRARY_PATH", &searchPath);
  tarn::tool::SetEnvironment("LD_LIBRARY_PATH", alone.string().c_str());
  const ToolRun run = Tarn({"host", "--compress", "--seconds", "1", "--port", std::to_string(hostPort_),
                            "--send-port", std::to_string(clientPort_)});
  tarn::tool::SetEnvironment("LD_LIBRARY_PATH", searchPath.c_str());
  std::error_code ignored;
  fs::remove_all(alone, ignored);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("--compress: no compression plug-in (CMPRSS??.DLL) in " + alone.string()),
            std::string::npos)
      << run.output;
}

TEST_F(ToolInShell, SigtermOnTheHostTellsItsClientAtOnce) {
  StartHost({});
  ChildProcess join;
  // Input that stays open: the client would wait for the host for minutes.
  StartInShell("< <(sleep 30)", JoinArgs("waiting"), &join);
  // The signal must not come before the client is in the session, or there would be no client for
  // the host to tell.
  ASSERT_TRUE(WaitForOutput(log_ + ".run", "joined as"));
  Signal(host_, "TERM");
  int hostExit = -1;
  ASSERT_TRUE(tarn::tool::WaitProcess(host_, 5000, &hostExit));
  // The host has ended and been waited for, so TearDown must not send a kill to its old process
  // id. If the wait above fails, the handle is still set and TearDown cleans up.
  host_.handle = 0;
  EXPECT_EQ(hostExit, 0);
  int joinExit = -1;
  // The client's input stays open for 30 seconds, so an end within 5 comes from the host's message
  // and not from the end of input.
  ASSERT_TRUE(tarn::tool::WaitProcess(join, 5000, &joinExit)) << ReadFile(log_ + ".run");
  EXPECT_EQ(joinExit, 7) << ReadFile(log_ + ".run");
  EXPECT_NE(ReadFile(log_ + ".run").find("the host closed the session"), std::string::npos);
}

TEST_F(ToolInShell, CtrlCOnTheClientLeavesTheSession) {
  StartHost({});
  ChildProcess join;
  StartInShell("< <(sleep 30)", JoinArgs("leaving"), &join);
  ASSERT_TRUE(WaitForOutput(log_ + ".run", "joined as"));
  // The signal reaches the tool and not a shell around it, because StartInShell used exec.
  Signal(join, "INT");
  int joinExit = -1;
  ASSERT_TRUE(tarn::tool::WaitProcess(join, 5000, &joinExit));
  // Leaving on request is a normal end for a join. A swarm stopped by a signal gives 9 instead.
  EXPECT_EQ(joinExit, 0);
  EXPECT_TRUE(WaitForOutput(log_ + ".host", "left")) << ReadFile(log_ + ".host");
}

TEST_F(Tool, AJoinWithoutTheNeededPasswordSaysSoBeforeTrying) {
  StartHost({"--password", "secret"});
  std::vector<std::string> args = {"join", "127.0.0.1", "--name", "nopass"};
  for (const std::string& a : ClientPorts()) args.push_back(a);
  const ToolRun run = Tarn(args);
  // A missing password shares its exit code with a wrong one; the message tells the two apart.
  EXPECT_EQ(run.exitCode, 5) << run.output;
  EXPECT_NE(run.output.find("needs a password: give --password TEXT"), std::string::npos) << run.output;
  // The host's log confirms from the other side that no client got in.
  EXPECT_EQ(ReadFile(log_ + ".host").find("joined"), std::string::npos);
}

TEST_F(Tool, ABindAddressThatFailsIsNamedWithItsValue) {
  struct Case {
    const char* bind;
    const char* message;
  };
  // The two values fail at different steps: the first cannot be read as an address, the second is
  // well formed but cannot be bound. Both must end in the same exit code and the same result name.
  const Case cases[] = {
      {"not-an-address", "TARN_BIND=\"not-an-address\" is not an IPv4 address"},
      // TEST-NET-1: no interface of the machine has it.
      {"192.0.2.77", "TARN_BIND=192.0.2.77 cannot be bound at UDP port"},
  };
  std::vector<std::string> args = {"list", "127.0.0.1", "--seconds", "1"};
  for (const std::string& a : ClientPorts()) args.push_back(a);
  for (const Case& c : cases) {
    tarn::tool::SetEnvironment("TARN_BIND", c.bind);
    const ToolRun run = Tarn(args);
    // Reset right after the run, before the checks, so that neither the next case nor a later test
    // inherits the address.
    tarn::tool::SetEnvironment("TARN_BIND", "");
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("TARN_ERR_TCPIP_START"), std::string::npos) << run.output;
  }
}

// The options that reach the endpoints: a port in use gets the crossed-port
// hint, or with --dynamic-ports another port; a filter file is read after
// the opening and drops what its ranges send.
TEST_F(Tool, EndpointOptionsReachTheLibrary) {
  StartHost({});
  // A port whose next dynamic choice is free too.
  const uint16_t port = tarn::test::FreePortSequence(2, 4096);
  ASSERT_NE(port, 0u);
  tarn::test::PortHolder holder(port);
  // If the holder did not get the port, the tool could open it and the next two runs would prove
  // nothing.
  ASSERT_TRUE(holder.holding());
  std::vector<std::string> args = {"list", "127.0.0.1", "--seconds", "1", "--port", std::to_string(port),
                                   "--send-port", std::to_string(hostPort_)};
  const ToolRun taken = Tarn(args);
  EXPECT_EQ(taken.exitCode, 2) << taken.output;
  EXPECT_NE(taken.output.find("cannot open UDP port " + std::to_string(port)), std::string::npos) << taken.output;
  // The hint runs over a line break with two spaces of indent, so the expected text contains both.
  EXPECT_NE(taken.output.find("need crossed\n  ports, e.g. tarn host --port 5000 --send-port 5001"),
            std::string::npos) << taken.output;

  // The same arguments again with one more option, while the holder still has the port. Any change
  // in the outcome is due to that option.
  args.push_back("--dynamic-ports");
  const ToolRun moved = Tarn(args);
  // The host still answers the taken port, so nothing is heard.
  EXPECT_EQ(moved.exitCode, 4) << moved.output;
  EXPECT_NE(moved.output.find("port " + std::to_string(port) + " is taken: receiving on port " +
                              std::to_string(port + 4096)),
            std::string::npos)
      << moved.output;
  holder.Release();

  // Back to the port pair that the host does answer, so that silence in the last run can be put
  // down to the filter.
  args = {"list", "127.0.0.1", "--seconds", "1"};
  for (const std::string& a : ClientPorts()) args.push_back(a);
  const std::string filter = log_ + ".filter";
  args.insert(args.end(), {"--filter", filter});
  // The file has not been written yet, which is the point of this run. The next one uses the same
  // arguments and differs only in that the file exists.
  const ToolRun missing = Tarn(args);
  EXPECT_EQ(missing.exitCode, 2) << missing.output;
  EXPECT_NE(missing.output.find("cannot read the filter file " + filter), std::string::npos) << missing.output;
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the tool reads it. The /32 covers a single address, the one this host answers from.
  std::ofstream(filter) << "127.0.0.1/32\n";
  const ToolRun filtered = Tarn(args);
  std::remove(filter.c_str());
  // Code 4 and not 2: the filter was read and the endpoints opened, but the host's answer was
  // dropped.
  EXPECT_EQ(filtered.exitCode, 4) << filtered.output;
  EXPECT_NE(filtered.output.find("no session found"), std::string::npos) << filtered.output;
}

// Three clients, each on its own loopback address, against a host that
// echoes and prints its statistics.
TEST_F(Tool, SwarmReportsEveryClientAndTheHostCountsThem) {
  StartHost({"--echo", "--stats"});
  std::vector<std::string> args = {"swarm", "127.0.0.1", "--clients", "3", "--rate", "20", "--size", "64",
                                   "--seconds", "2", "--echo"};
  for (const std::string& a : ClientPorts()) args.push_back(a);
  const ToolRun run = Tarn(args);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const char* row : {"1      127.0.0.2", "2      127.0.0.3", "3      127.0.0.4"}) {
    EXPECT_NE(run.output.find(row), std::string::npos) << run.output;
  }
  EXPECT_NE(run.output.find("joins: 3 of 3, time min "), std::string::npos) << run.output;
  // Every client sends its whole schedule; loopback may still lose a few.
  EXPECT_NE(run.output.find("messages: sent 120, delivered "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("round trip: p50 "), std::string::npos) << run.output;
  // Not a terminal: no progress line.
  EXPECT_EQ(run.output.find("joined 3/3"), std::string::npos) << run.output;
  const std::string host = ReadFile(log_ + ".host");
  EXPECT_NE(host.find("[stats] clients 3, players 3 | in "), std::string::npos) << host;
  // The swarm's clients prove themselves: none of their hellos is dropped.
  EXPECT_NE(host.find("| rejected 0 | dropped 0 | hellos dropped 0, challenges dropped 0"), std::string::npos)
      << host;
}

// One host echoes channel messages on their channel and plain data as
// plain data: a reliable swarm of split messages gets every echo once and in
// order, and a plain one (past message 161, whose number once began with the
// channels' marker byte) every echo.
TEST_F(Tool, HostEchoesReliableSwarmThroughChannelsAndPlainSwarmAsPlainData) {
  StartHost({"--echo"});
  const auto swarm = [this](std::vector<std::string> args) {
    args.insert(args.begin(), {"swarm", "127.0.0.1", "--seconds", "2"});
    for (const std::string& a : ClientPorts()) args.push_back(a);
    return Tarn(args);
  };
  const ToolRun run = swarm({"--clients", "2", "--rate", "40", "--size", "5000", "--reliable"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("reliable-ordered through channels, echoed"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("disorder    dupes  srtt ms  loss %  resends"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("messages: sent 160, delivered 160 (100.00 % of sent), out of order 0, duplicates 0"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("delivery (send to echo): p50 "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("channels: smoothed round trip median "), std::string::npos) << run.output;

  const ToolRun echoed = swarm({"--clients", "1", "--rate", "100", "--size", "64", "--echo"});
  EXPECT_EQ(echoed.exitCode, 0) << echoed.output;
  EXPECT_NE(echoed.output.find("messages: sent 200, delivered 200, lost 0"), std::string::npos) << echoed.output;
}

// Echoes of the longest messages find the client's queue full at the host,
// which holds them, in order, until it makes room: none is lost.
TEST_F(Tool, HostHoldsChannelEchoesUntilTheQueueTakesThem) {
  StartHost({"--echo"});
  std::vector<std::string> args = {"swarm", "127.0.0.1", "--clients", "1", "--rate", "5", "--size", "1048576",
                                    "--seconds", "2", "--reliable"};
  for (const std::string& a : ClientPorts()) args.push_back(a);
  const ToolRun run = Tarn(args);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("messages: sent 10, delivered 10 (100.00 % of sent), out of order 0, duplicates 0"),
            std::string::npos)
      << run.output;
}

// A burst of refused joins: 5 lines at once, then the rest counted on a line
// of their own, so that every refusal is told one way or the other.
TEST_F(Tool, ABurstOfRefusedJoinsIsLimitedAndCounted) {
  StartHost({"--password", "right"});
  constexpr size_t kClients = 12;
  std::vector<std::string> args = {"swarm", "127.0.0.1", "--clients", std::to_string(kClients), "--password",
                                   "wrong", "--seconds", "1"};
  for (const std::string& a : ClientPorts()) args.push_back(a);
  const ToolRun run = Tarn(args);
  EXPECT_EQ(run.exitCode, 5) << run.output;
  EXPECT_EQ(CountOf(run.output, "not joined: the host refused the password (TARN_ERR_WRONG_PASSWORD, 15)\n"),
            kClients)
      << run.output;
  ASSERT_TRUE(WaitForOutput(log_ + ".host", " more refused joins were not shown")) << ReadFile(log_ + ".host");
  const std::string host = ReadFile(log_ + ".host");
  // Each shown refusal names its client, one of the swarm's addresses, once.
  std::set<std::string> addresses;
  size_t shown = 0;
  const std::regex line(R"(\[host\] refused a join from (127\.0\.0\.\d+): wrong password\n)");
  for (std::sregex_iterator it(host.begin(), host.end(), line), end; it != end; ++it, ++shown) {
    addresses.insert((*it)[1]);
  }
  EXPECT_EQ(addresses.size(), shown) << host;
  EXPECT_EQ(addresses.count("127.0.0.1"), 0u) << host;
  const size_t at = host.find(" more refused joins were not shown");
  const size_t start = host.rfind("[host] ", at) + 7;
  const size_t leftOut = std::stoul(host.substr(start, at - start));
  EXPECT_GE(shown, 5u) << host;
  EXPECT_EQ(shown + leftOut, kClients) << host;
}

// A signal to the swarm's own process alone, as a script or timeout sends
// it: the clients hear of it from the swarm, report and leave.
TEST_F(ToolInShell, SwarmStoppedBySigtermPassesItOnAndSaysSo) {
  StartHost({"--echo"});
  std::vector<std::string> args = {TARN_TOOL_PATH, "swarm", "127.0.0.1", "--clients", "2", "--rate", "50",
                                   "--seconds", "60", "--echo"};
  for (const std::string& a : ClientPorts()) args.push_back(a);
  ChildProcess swarm;
  // Started directly and not through bash, as the input does not matter here. The handle is the
  // swarm's own process, so the signal below goes to that one alone.
  ASSERT_TRUE(tarn::tool::SpawnProcess(args, log_ + ".run", &swarm));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The quotation mark closes the client's name in the host's line, so the word joined elsewhere
  // in the log does not count.
  while (CountOf(ReadFile(log_ + ".host"), "\" joined") < 2 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The loop above also ends when its 20 seconds are over, so the count is checked again before
  // the test relies on two clients.
  ASSERT_EQ(CountOf(ReadFile(log_ + ".host"), "\" joined"), 2u) << ReadFile(log_ + ".host");
  // Some echoes come back before the stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // At 50 messages a second, the half second before this gives each client about 25 to send,
  // enough for some echoes to be counted.
  Signal(swarm, "TERM");
  int exitCode = -1;
  // The swarm was told to run for 60 seconds, so an end within 15 is due to the signal.
  ASSERT_TRUE(tarn::tool::WaitProcess(swarm, 15000, &exitCode)) << ReadFile(log_ + ".run");
  const std::string output = ReadFile(log_ + ".run");
  EXPECT_EQ(exitCode, 9) << output;
  EXPECT_NE(output.find("stopped by a signal: the figures are those measured up to the stop"), std::string::npos)
      << output;
  // The report must name the signal as its one reason, so the words for other early ends must be
  // absent.
  EXPECT_EQ(output.find("time limit"), std::string::npos) << output;
  EXPECT_EQ(output.find("stopped early"), std::string::npos) << output;
  EXPECT_NE(output.find("joins: 2 of 2"), std::string::npos) << output;
  EXPECT_NE(output.find("round trip: p50 "), std::string::npos) << output;
  EXPECT_EQ(output.find("delivered 0,"), std::string::npos) << output;
  EXPECT_TRUE(WaitForOutput(log_ + ".host", "left")) << ReadFile(log_ + ".host");
  // The wait above is satisfied by the first client that leaves. This pause gives the second line
  // time to arrive before the exact count.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(CountOf(ReadFile(log_ + ".host"), " left"), 2u) << ReadFile(log_ + ".host");
}

}  // namespace
