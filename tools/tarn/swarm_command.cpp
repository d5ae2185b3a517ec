// `tarn swarm HOST`: a load test of a host. Starts N clients of its own
// (`tarn swarm-client`), each a process on an address of its own, follows
// their reports, shows a progress line on a terminal and ends with a table.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "guid_text.h"
#include "ipv4_text.h"
#include "endpoints.h"
#include "options.h"
#include "platform/process.h"
#include "platform/stop_signals.h"
#include "platform/terminal.h"
#include "results.h"
#include "swarm_report.h"
#include "temp_file.h"
#include "tarn/channels.h"
#include "tarn/tarn.h"

namespace tarn::tool {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kJoinSeconds = 10;
// Beyond --seconds and the join: the echoes still due (a second, or the
// reliable drain), leaving, and slack.
constexpr uint32_t kGraceSeconds = kJoinSeconds + 4;
constexpr uint32_t kReliableGraceSeconds = kJoinSeconds + kReliableDrainSeconds + 3;
static_assert(kGraceSeconds == 14 && kReliableGraceSeconds == 33 && kReliableDrainSeconds == 20,
              "the help gives the bounds");
// After a stop signal, the clients' own time to leave their session: a
// player's creation in progress may take its whole bound first.
constexpr auto kStopGrace = std::chrono::seconds(7);
constexpr auto kPollEvery = std::chrono::milliseconds(200);

const CommandSpec kSwarm{
    "swarm",
    "HOST --clients N --rate R --size S --seconds T [--echo | --reliable] [options]",
    "Load-tests the host at HOST: starts N client processes, each binding an\n"
    "address of its own (TARN_BIND: --first-address, then the next ones), each\n"
    "joining, creating a player and sending R messages a second of S bytes for T\n"
    "seconds. A terminal shows a progress line (joined, sent, received, lost);\n"
    "the end is a table: each client's join time and messages, the joins, the\n"
    "messages sent, delivered and lost, and with --echo (against tarn host --echo)\n"
    "the round-trip percentiles. --reliable sends through tarn channels on a\n"
    "reliable-ordered channel (tarn host --echo echoes on it): the table adds\n"
    "delivered % of sent, out of order, duplicates, the delay from the send call\n"
    "to the echo, and each client's smoothed round trip, loss and resends; echoes\n"
    "have 20 s after the last send to come. A client has 10 s to join; the whole\n"
    "run lasts at most T + 14 s (T + 33 s with --reliable), and clients still\n"
    "running then are stopped. Ctrl-C or\n"
    "SIGTERM to the swarm alone reaches every client: each leaves its session, the\n"
    "table shows what was measured up to the stop, and the exit code is 9.",
    {{"clients", "N", "client processes, 1 to 250 (3)"},
     {"rate", "R", "messages a second per client, 1 to 10000 (10)"},
     {"size", "S", "bytes a message, 1 to 65491 (1048576 with --reliable); at least 12 with --echo (64)"},
     {"seconds", "T", "how long each client sends, 1 to 3600 (5)"},
     {"echo", nullptr, "the host echoes (tarn host --echo): count deliveries and time round trips"},
     {"reliable", nullptr, "send through a reliable-ordered channel and measure its delivery (implies --echo)"},
     {"first-address", "A", "the first client's IPv4 address; the others follow (127.0.0.2)"},
     {"password", "TEXT", "the session's password"},
     kAppOption,
     {"port", "P", "the UDP port the clients receive on (3874)"},
     {"send-port", "P", "the port they send to, the host's receive port (3874)"},
     kFilterOption}};

// What the user asked for, checked once by ReadSettings and then only read. The clients get it as
// command-line text from ClientArguments.
struct SwarmSettings {
  SwarmPlan plan;
  uint32_t firstAddress = 0x7F000002u;  // 127.0.0.2
  std::string password;
  std::string app;
  EndpointSettings endpoints;
};

bool ReadAddresses(const Options& o, SwarmSettings* s, std::string* error) {
  if (o.Has("first-address") && !ParseIpv4(o.Get("first-address"), &s->firstAddress)) {
    *error = "--first-address is an IPv4 address, four numbers 0 to 255 joined by dots, not \"" +
             o.Get("first-address") + "\"";
    return false;
  }
  if (uint64_t{s->firstAddress} + s->plan.clients - 1 > 0xFFFFFFFEu) {
    *error = "--first-address " + o.Get("first-address") + " leaves no room for " +
             std::to_string(s->plan.clients) + " clients";
    return false;
  }
  return true;
}

bool ReadSettings(const Options& o, SwarmSettings* s, std::string* error) {
  if (o.positional.size() != 1) {
    *error = "swarm needs one host address: tarn swarm HOST --clients N ...";
    return false;
  }
  SwarmPlan& p = s->plan;
  p = SwarmPlan{o.positional[0], 3, 10, 64, 5, o.Has("echo") || o.Has("reliable"), o.Has("reliable")};
  s->app = o.Get("app");
  uint8_t guid[16];
  if (!CountOption(o, "clients", 1, 250, &p.clients, error) || !CountOption(o, "rate", 1, 10000, &p.rate, error) ||
      !CountOption(o, "size", 1, p.reliable ? TARNCH_MAX_RELIABLE_MESSAGE : kLongestPayload, &p.size, error) ||
      !CountOption(o, "seconds", 1, 3600, &p.seconds, error) || !GuidOption(o, "app", guid, error) ||
      !TextOption(o, "password", TARN_PASSWORD_SIZE, &s->password, error) ||
      !ReadEndpointOptions(o, &s->endpoints, error)) {
    return false;
  }
  if (p.echo && p.size < kEchoStampBytes) {
    *error = "--size is at least " + std::to_string(kEchoStampBytes) +
             (p.reliable ? " with --reliable" : " with --echo") +
             " (each message carries its number and send time), not " + std::to_string(p.size);
    return false;
  }
  return ReadAddresses(o, s, error);
}

// One client process and what its output file has told so far.
struct Client {
  std::string address;
  // The client's standard output and error both go here; the swarm reads it while the client is
  // still writing.
  std::string outputPath;
  ChildProcess process;
  // Bytes of the output file already taken into partial, where the next reading starts.
  std::streamoff readUpTo = 0;
  std::string partial;  // a line not yet ended
  ClientReport report;
  // Set once the process has been reaped or killed; its handle is closed then, so it must not be
  // waited for or signalled again.
  bool ended = false;
  int exitCode = 0;
};

std::vector<std::string> ClientArguments(const SwarmSettings& s, const std::string& self, const Client& c,
                                         size_t index) {
  const SwarmPlan& p = s.plan;
  std::vector<std::string> args = {self, "swarm-client", p.host, "--bind", c.address, "--name",
                                   "swarm " + std::to_string(index + 1), "--rate", std::to_string(p.rate),
                                   "--size", std::to_string(p.size), "--seconds", std::to_string(p.seconds),
                                   "--join-seconds", std::to_string(kJoinSeconds), "--port",
                                   std::to_string(s.endpoints.port), "--send-port",
                                   std::to_string(s.endpoints.sendPort)};
  if (p.echo) args.push_back("--echo");
  if (p.reliable) args.push_back("--reliable");
  if (!s.password.empty()) args.insert(args.end(), {"--password", s.password});
  if (!s.app.empty()) args.insert(args.end(), {"--app", s.app});
  if (!s.endpoints.filterFile.empty()) args.insert(args.end(), {"--filter", s.endpoints.filterFile});
  return args;
}

// Starts every client; false after saying which one could not be started.
bool StartClients(const SwarmSettings& s, const char* argv0, std::vector<Client>* clients) {
  const std::string self = SelfPath(argv0);
  // One random number for the run keeps the output files of swarms running at the same time apart;
  // the client's number tells them apart within the run.
  const unsigned run = std::random_device{}();
  // Sized in full before the first start, so on a failure the caller also sees entries that were
  // never started.
  clients->resize(s.plan.clients);
  for (size_t i = 0; i < clients->size(); ++i) {
    Client& c = (*clients)[i];
    c.address = FormatIpv4(s.firstAddress + static_cast<uint32_t>(i));
    char name[64];
    std::snprintf(name, sizeof name, "tarn-swarm-%08x-%u.txt", run, static_cast<unsigned>(i + 1));
    c.outputPath = TempFilePath(name);
    // The true asks for a process group of the client's own, which StopProcess needs to signal
    // that client alone.
    if (!SpawnProcess(ClientArguments(s, self, c, i), c.outputPath, &c.process, true)) {
      ReportError("cannot start client " + std::to_string(i + 1) + " (" + self + ")");
      return false;
    }
  }
  return true;
}

// Reads the lines the client has added since the last reading.
void ReadNewLines(Client& c) {
  // The file is opened afresh for each reading, in binary so that the offset counts the bytes as
  // they are in the file. If it cannot be opened, nothing changes and the next round tries again.
  std::ifstream in(c.outputPath, std::ios::binary);
  if (!in) return;
  in.seekg(c.readUpTo);
  std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  c.readUpTo += static_cast<std::streamoff>(chunk.size());
  c.partial += chunk;
  // A reading can end in the middle of a line. If partial is "ab\ncd", "ab" goes to the report and
  // "cd" waits for the rest; an unfinished last line is never parsed.
  for (size_t end = c.partial.find('\n'); end != std::string::npos; end = c.partial.find('\n')) {
    ReadReportLine(c.partial.substr(0, end), &c.report);
    c.partial.erase(0, end + 1);
  }
}

// Reads every client and reaps those that ended; true when all have.
bool Follow(std::vector<Client>& clients) {
  bool all = true;
  for (Client& c : clients) {
    // The exit is checked before the file is read. The other way round, lines written between the
    // reading and the exit would be missed when this was the last round. The timeout of 0 keeps
    // one client from holding up the others.
    if (!c.ended) c.ended = WaitProcess(c.process, 0, &c.exitCode);
    ReadNewLines(c);
    all = all && c.ended;
  }
  return all;
}

void ShowProgress(const std::vector<Client>& clients, bool echo, bool terminal) {
  if (!terminal) return;
  std::vector<ClientReport> reports;
  for (const Client& c : clients) reports.push_back(c.report);
  // The carriage return rewrites the same line; the three spaces cover leftovers when the new text
  // is slightly shorter.
  std::printf("\r%s   ", ProgressText(reports, echo).c_str());
  std::fflush(stdout);
}

// Follows the clients until all have ended, or the time is up and the rest
// are stopped. A stop signal that reached the swarm alone (a script, kill,
// timeout) is passed on to every client, so that each reports what it has
// measured and leaves its session; true when one came.
bool RunClients(const SwarmSettings& s, std::vector<Client>& clients) {
  const bool terminal = StdoutIsTerminal();
  auto deadline = Clock::now() + std::chrono::seconds(s.plan.seconds) +
                  std::chrono::seconds(s.plan.reliable ? kReliableGraceSeconds : kGraceSeconds);
  bool stopping = false;
  while (!Follow(clients) && Clock::now() < deadline) {
    if (StopRequested() && !stopping) {
      stopping = true;
      for (const Client& c : clients) {
        if (!c.ended) StopProcess(c.process);
      }
      deadline = std::min(deadline, Clock::now() + kStopGrace);
    }
    ShowProgress(clients, s.plan.echo, terminal);
    std::this_thread::sleep_for(kPollEvery);
  }
  if (terminal) std::printf("\n");
  for (Client& c : clients) {
    if (!c.ended) {
      KillProcess(c.process);
      c.ended = true;
      c.exitCode = kExitNoSession;
      ReadNewLines(c);
      if (c.report.failure.empty()) {
        c.report.failure = stopping ? "did not stop within " + std::to_string(kStopGrace.count()) +
                                          " s of the signal"
                                    : "stopped at the time limit";
      }
    }
    if (stopping && !c.report.joined && c.report.failure.empty()) c.report.failure = "stopped by a signal";
  }
  return stopping;
}

// A stop signal outranks the clients' own codes. Otherwise the first failure in client order
// counts, not the first in time, and a client killed at the deadline counts as kExitNoSession.
int ExitCodeOf(const std::vector<Client>& clients, bool stopped) {
  if (stopped) return kExitStopped;
  for (const Client& c : clients) {
    if (c.exitCode != 0) return c.exitCode;
  }
  return kExitOk;
}

void RemoveOutputs(const std::vector<Client>& clients) {
  for (const Client& c : clients) {
    std::error_code ignored;
    // The error_code overload does not throw, so a file that is missing or cannot be removed does
    // not disturb the exit code.
    std::filesystem::remove(c.outputPath, ignored);
  }
}

}  // namespace

int RunSwarm(int argc, char** argv) {
  SwarmSettings s;
  int done = 0;
  if (!ReadCommand(argc, argv, kSwarm, &s, &done)) return done;
  // Set before the first client starts, so a signal during the starting is remembered and passed
  // on by RunClients.
  CatchStopSignals();
  std::vector<Client> clients;
  if (!StartClients(s, argv[0], &clients)) {
    // Clients already running are ended first, so that none still holds its output file when the
    // files are removed; KillProcess passes over an entry with handle 0.
    for (Client& c : clients) KillProcess(c.process);
    RemoveOutputs(clients);
    return kExitLibrary;
  }
  const bool stopped = RunClients(s, clients);
  std::vector<std::string> addresses;
  std::vector<ClientReport> reports;
  // Both lists are filled in client order, so the same index means the same client in the table.
  for (const Client& c : clients) {
    addresses.push_back(c.address);
    reports.push_back(c.report);
  }
  std::fputs(SwarmTable(s.plan, addresses, reports, stopped).c_str(), stdout);
  // The reports are in memory and RunClients has left no client running, so the files are no
  // longer needed.
  RemoveOutputs(clients);
  return ExitCodeOf(clients, stopped);
}

}  // namespace tarn::tool
