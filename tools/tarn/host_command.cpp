// `tarn host`: hosts a session, prints who comes and goes (and with
// --verbose what arrives), and echoes data back on request.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "guid_text.h"
#include "endpoints.h"
#include "host_stats.h"
#include "notice_fields.h"
#include "options.h"
#include "plugin_check.h"
#include "platform/stop_signals.h"
#include "print_queue.h"
#include "results.h"
#include "tarn/tarn.h"

namespace tarn::tool {

namespace {

const CommandSpec kHost{
    "host",
    "[options]",
    "Hosts a session until Ctrl-C or SIGTERM (or --seconds, or a client sending the\n"
    "--close-on text), printing the players who come and go (--verbose: and every\n"
    "message). Stopping closes the session properly: every client is told at once.\n"
    "Lines wait in a buffer of 64 KB for standard output, so that a slow reader\n"
    "never holds up the session; lines that find it full are counted on a line\n"
    "\"N lines not shown\" where they would have been.\n"
    "A refused join (a wrong password, another application, or no room) gets a\n"
    "line with its address and reason (5 at once, then one a second) within about\n"
    "a second; both it and --stats read the library's statistics (TARN_STATS,\n"
    "set by the tool to a temporary file). --stats adds a line a second: clients\n"
    "and players, messages and bytes in and out per second, datagrams rejected\n"
    "and messages dropped so far.\n"
    "--max-players N is the session's size: the host's own place counts, so N - 1\n"
    "client machines can join (tarn list shows the players and the size).",
    {kPortOption,
     kSendPortOption,
     kDynamicPortsOption,
     kFilterOption,
     {"compress", nullptr, "compress what it sends (CMPRSS01.DLL beside the library; on Windows in the current folder)"},
     {"password", "TEXT", "clients must give it to join (at most 64 bytes)"},
     {"max-players", "N", "the session's size with the host's place, 1 to 65536 (8)"},
     {"name", "NAME", "the session's name in its listing (at most 127 bytes)"},
     {"log", "FILE", "write the join log to FILE"},
     kAppOption,
     {"echo", nullptr, "send each message back to its sender"},
     {"close-on", "TEXT", "close the session when a client sends TEXT"},
     {"seconds", "N", "close the session after N seconds"},
     {"stats", nullptr, "print clients, players, traffic, rejections and drops once a second"},
     {"verbose", nullptr, "print a line for every message that arrives"}}};

static_assert(PrintQueue::kDefaultCapacity == 64 * 1024, "the help gives the buffer's size");

// What the command line asks for, checked.
struct HostSettings {
  EndpointSettings endpoints;
  uint32_t maxPlayers = 8;
  uint32_t seconds = 0;  // 0: until stopped
  std::string password;
  std::string name = "tarn session";
  std::string log;
  std::string closeOn;
  bool echo = false;
  bool stats = false;
  bool verbose = false;
  bool compress = false;
  uint8_t application[16];
};

bool ReadSettings(const Options& o, HostSettings* s, std::string* error) {
  std::memcpy(s->application, kToolApplication, sizeof s->application);
  if (!o.positional.empty()) {
    *error = "host takes no address, but was given " + o.positional[0];
    return false;
  }
  s->echo = o.Has("echo");
  s->stats = o.Has("stats");
  s->verbose = o.Has("verbose");
  s->compress = o.Has("compress");
  s->log = o.Get("log");
  s->closeOn = o.Get("close-on");
  return ReadEndpointOptions(o, &s->endpoints, error) &&
         CountOption(o, "max-players", 1, 65536, &s->maxPlayers, error) &&
         CountOption(o, "seconds", 1, 86400 * 365, &s->seconds, error) &&
         GuidOption(o, "app", s->application, error) &&
         TextOption(o, "password", TARN_PASSWORD_SIZE, &s->password, error) &&
         // The listing's field keeps a zero byte after the name, so that
         // every client reads exactly the name printed here.
         TextOption(o, "name", TARN_APP_DATA_SIZE - 1, &s->name, error);
}

// Every line of the command goes through the queue: a reader of standard
// output that is slow, or reads nothing, must not hold up the echo.
PrintQueue& Output() {
  static PrintQueue queue("[host] ");
  return queue;
}

void Say(const std::string& line) { Output().Print("[host] " + line); }

void ShowNotice(const uint8_t* buffer, uint32_t size) {
  const uint16_t type = NoticeType(buffer, size);
  if (size < 8) return;
  const PlayerId id = Le32(buffer + 4);
  if (type == TARN_MSG_PLAYER_CREATED) {
    PlayerDesc player{};
    tarn_GetPlayerName(id, &player);
    Say("player " + Hex(id) + " \"" + FieldText(player.name, sizeof player.name) + "\" joined");
  } else if (type == TARN_MSG_PLAYER_DESTROYED) {
    Say("player " + Hex(id) + " left");
  }
}

// One line per refused join, limited as the join log limits its entries: at
// most 5 at once, then one a second. What was left out is told on a line of
// its own as soon as the limit allows, so that a burst never goes unsaid.
class RefusalLines {
 public:
  void Show(const Totals& now) {
    const auto time = std::chrono::steady_clock::now();
    tokens_ = std::min(kBurst, tokens_ + std::chrono::duration<double>(time - lastRefill_).count());
    lastRefill_ = time;
    if (leftOut_ != 0 && tokens_ >= 1.0) {
      tokens_ -= 1.0;
      Say(std::to_string(leftOut_) + " more refused joins were not shown");
      leftOut_ = 0;
    }
    // The refusals counted and those listed with their addresses, by the
    // process's numbers: one that falls out of the list before it is shown
    // is left out.
    uint64_t latest = 0;
    for (const uint64_t n : now.joinsRefused) latest += n;
    if (!now.lastRefused.empty()) latest = std::max(latest, now.lastRefused.back().number);
    auto listed = now.lastRefused.begin();
    for (uint64_t n = handled_ + 1; n <= latest; ++n) {
      while (listed != now.lastRefused.end() && listed->number < n) ++listed;
      if (listed == now.lastRefused.end() || listed->number != n || leftOut_ != 0 || tokens_ < 1.0) {
        ++leftOut_;
        continue;
      }
      tokens_ -= 1.0;
      Say("refused a join from " + listed->address + ": " + kJoinRefusalNames[listed->reason]);
    }
    handled_ = std::max(handled_, latest);
  }

 private:
  static constexpr double kBurst = 5.0;
  double tokens_ = kBurst;
  std::chrono::steady_clock::time_point lastRefill_ = std::chrono::steady_clock::now();
  uint64_t leftOut_ = 0;
  uint64_t handled_ = 0;  // refusals up to this number are shown or left out
};

// Reads the library's statistics once a second: the line a second with
// --stats, and the joins refused since the last reading.
void ShowStats(const HostSettings& s, StatsMonitor& stats, RefusalLines& refusals) {
  Totals before;
  Totals now;
  if (!stats.Poll(&before, &now)) return;
  refusals.Show(now);
  if (s.stats) Output().Print("[stats] " + StatsLine(before, now));
}

// Runs the session until it is stopped; true when a client closed it.
bool Serve(const HostSettings& s, StatsMonitor& stats) {
  // The wait ends as soon as a message waits, so an echo leaves as its
  // message arrives; its time-out bounds how late a stop signal, the end of
  // --seconds and the lines of once a second are noticed.
  constexpr uint32_t kWaitMs = 20;
  RefusalLines refusals;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(s.seconds);
  std::vector<uint8_t> buffer(TARN_MAX_PAYLOAD);
  while (!StopRequested() && (s.seconds == 0 || std::chrono::steady_clock::now() < end)) {
    uint32_t size = 0;
    PlayerId tag = 0;
    while (tarn_GetMessage(buffer.data(), &size, &tag) == TARN_OK) {
      if (tag == 0) {
        ShowNotice(buffer.data(), size);
        continue;
      }
      if (s.echo) tarn_SendToClient(buffer.data(), size, tag);
      if (!s.verbose && s.closeOn.empty()) continue;
      const std::string text = Printable(buffer.data(), size);
      if (s.verbose) Say("from " + Hex(tag) + ": " + text);
      if (!s.closeOn.empty() && text == s.closeOn) return true;
    }
    ShowStats(s, stats, refusals);
    tarn_WaitForMessage(kWaitMs);
  }
  return false;
}

}  // namespace

int RunHost(int argc, char** argv) {
  HostSettings s;
  int done = 0;
  if (!ReadCommand(argc, argv, kHost, &s, &done)) return done;
  SessionDesc desc{};
  desc.size = TARN_SESSION_DESC_SIZE;
  desc.maxPlayers = s.maxPlayers;
  std::memcpy(desc.applicationGuid, s.application, sizeof desc.applicationGuid);
  std::memcpy(desc.password, s.password.data(), s.password.size());
  std::memcpy(desc.appData, s.name.data(), s.name.size());
  RandomGuid(desc.instanceGuid);

  // Caught before the endpoints open: a stop at any moment from here on
  // still closes the session.
  CatchStopSignals();
  // The statistics file also counts the refused joins, printed with or
  // without --stats.
  StatsMonitor stats;
  stats.Start();
  if (const int failed = OpenEndpoints(nullptr, s.endpoints)) return failed;
  tarn_EnableServerCompression(s.compress ? 1 : 0);
  if (s.compress) {
    if (const std::string note = MissingPluginNote(); !note.empty()) ReportError(note);
  }
  if (!s.log.empty()) {
    if (const uint32_t r = tarn_EnableLogFile(s.log.c_str(), 1)) {
      ReportFailure("cannot open the join log " + s.log, r);
      tarn_Close();
      return kExitLibrary;
    }
  }
  if (const uint32_t r = tarn_HostSession(&desc)) {
    ReportFailure("cannot host the session", r);
    tarn_Close();
    return kExitLibrary;
  }
  Say("hosting \"" + s.name + "\" on UDP port " + std::to_string(BoundPort(s.endpoints)));
  Say("instance " + FormatGuid(desc.instanceGuid) + ", application " + FormatGuid(desc.applicationGuid));
  Say("answers go to port " + std::to_string(s.endpoints.sendPort) + "; " +
      (s.password.empty() ? "no password" : "password required"));

  if (Serve(s, stats)) {
    // The echo of the closing message leaves with the thread's next pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (StopRequested()) Say("stopping: closing the session");
  tarn_CloseSession();
  tarn_Close();
  Say("session closed");
  Output().Finish();
  return kExitOk;
}

}  // namespace tarn::tool
