// `tarn host`: hosts a session, prints who comes and goes (and with
// --verbose what arrives), and echoes data back on request.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands.h"
#include "guid_text.h"
#include "endpoints.h"
#include "host_stats.h"
#include "notice_fields.h"
#include "options.h"
#include "plugin_check.h"
#include "platform/process.h"
#include "platform/stop_signals.h"
#include "print_queue.h"
#include "results.h"
#include "tarn/channels.h"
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
    "client machines can join (tarn list shows the players and the size).\n"
    "The host receives through tarn channels: a channel message is echoed on its\n"
    "channel and kind (tarn swarm --reliable), plain data as plain data.",
    {kPortOption,
     kSendPortOption,
     kDynamicPortsOption,
     kFilterOption,
     {"compress", nullptr, "compress what it sends (CMPRSS01.DLL beside the library; on Windows in the current folder)"},
     {"password", "TEXT", "clients must give it to join (at most 64 bytes)"},
     {"max-players", "N", "the session's size with the host's place, 1 to 65536 (8)"},
     {"name", "NAME", "the session's name in its listing (at most 127 bytes)"},
     {"log", "FILE", "write the join log to FILE"},
     {"require-proof", nullptr, "a client joins only once it has echoed a challenge (TARN_REQUIRE_PROOF=1): tarn clients do, clients of the original wire cannot"},
     kAppOption,
     {"echo", nullptr, "send each message back to its sender (a channel message on its channel and kind)"},
     {"close-on", "TEXT", "close the session when a client sends TEXT"},
     {"seconds", "N", "close the session after N seconds"},
     {"stats", nullptr, "print clients, players, traffic, rejections, drops and dropped hellos and challenges once a second"},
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
  bool requireProof = false;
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
  s->requireProof = o.Has("require-proof");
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

// The echoes of channel messages that found their client's queue full, kept
// in order per client and sent first as the queue makes room: an echo on a
// reliable channel must neither be lost nor overtake an earlier one.
class ChannelEchoes {
 public:
  void Echo(const TarnchReceived& got, const uint8_t* data) {
    std::deque<Held>& held = held_[got.peer];
    if (held.empty() && tarnch_Send(got.peer, got.channel, got.kind, data, got.size) != TARNCH_ERR_QUEUE_FULL) {
      held_.erase(got.peer);
      return;
    }
    if (bytes_ + got.size > kMostHeldBytes) {
      ++droppedEchoes_;
      if (held.empty()) held_.erase(got.peer);
      return;
    }
    bytes_ += got.size;
    held.push_back(Held{got.channel, got.kind, std::vector<uint8_t>(data, data + got.size)});
  }

  // Sends what the queues take now.
  void Flush() {
    for (auto it = held_.begin(); it != held_.end();) {
      std::deque<Held>& held = it->second;
      while (!held.empty()) {
        const Held& h = held.front();
        if (tarnch_Send(it->first, h.channel, h.kind, h.bytes.data(), static_cast<uint32_t>(h.bytes.size())) ==
            TARNCH_ERR_QUEUE_FULL) {
          break;
        }
        bytes_ -= h.bytes.size();
        held.pop_front();
      }
      it = held.empty() ? held_.erase(it) : std::next(it);
    }
  }

  // The player has gone, and the echoes held for it with it.
  void Forget(PlayerId peer) {
    const auto it = held_.find(peer);
    if (it == held_.end()) return;
    for (const Held& h : it->second) bytes_ -= h.bytes.size();
    held_.erase(it);
  }

  uint64_t TakeDropped() { return std::exchange(droppedEchoes_, 0); }

 private:
  // Far above what a swarm keeps in flight; a client that acknowledges
  // nothing cannot make the host grow without end.
  static constexpr size_t kMostHeldBytes = 64u << 20;
  struct Held {
    uint32_t channel;
    uint32_t kind;
    std::vector<uint8_t> bytes;
  };
  std::map<PlayerId, std::deque<Held>> held_;
  size_t bytes_ = 0;
  uint64_t droppedEchoes_ = 0;
};

// Runs the session until it is stopped; true when a client closed it. Every
// arrival comes through the channels, which hand plain data up unchanged.
bool Serve(const HostSettings& s, StatsMonitor& stats) {
  // The wait ends as soon as a message waits, so an echo leaves as its
  // message arrives; its time-out bounds how late a stop signal, the end of
  // --seconds and the lines of once a second are noticed, and the channels'
  // next resend or acknowledgement shortens it.
  constexpr uint32_t kWaitMs = 20;
  RefusalLines refusals;
  ChannelEchoes echoes;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(s.seconds);
  std::vector<uint8_t> buffer(TARNCH_MAX_RELIABLE_MESSAGE);
  while (!StopRequested() && (s.seconds == 0 || std::chrono::steady_clock::now() < end)) {
    tarnch_Update();
    echoes.Flush();
    TarnchReceived got{};
    while (tarnch_Receive(buffer.data(), static_cast<uint32_t>(buffer.size()), &got) == TARNCH_OK) {
      if (got.what == TARNCH_RECEIVED_NOTICE) {
        ShowNotice(buffer.data(), got.size);
        if (NoticeType(buffer.data(), got.size) == TARN_MSG_PLAYER_DESTROYED && got.size >= 8) {
          echoes.Forget(Le32(buffer.data() + 4));
        }
        continue;
      }
      const bool plain = got.what == TARNCH_RECEIVED_PLAIN;
      if (s.echo && plain) tarn_SendToClient(buffer.data(), got.size, got.peer);
      if (s.echo && !plain) echoes.Echo(got, buffer.data());
      if (!s.verbose && s.closeOn.empty()) continue;
      const std::string text = Printable(buffer.data(), got.size);
      if (s.verbose) {
        Say("from " + Hex(got.peer) +
            (plain ? "" : " on channel " + std::to_string(got.channel) + " kind " + std::to_string(got.kind)) +
            ": " + text);
      }
      if (!s.closeOn.empty() && text == s.closeOn) {
        tarnch_Update();  // its echo on a channel leaves with the others
        return true;
      }
    }
    // The echoes queued above leave now, not at the next pass.
    tarnch_Update();
    if (const uint64_t dropped = echoes.TakeDropped()) {
      Say(std::to_string(dropped) + " channel echoes dropped: their clients acknowledge too slowly");
    }
    ShowStats(s, stats, refusals);
    uint32_t due = kWaitMs;
    tarnch_GetTimeUntilDue(&due);
    tarn_WaitForMessage(std::min(due, kWaitMs));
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
  // The library reads it as the session is hosted.
  if (s.requireProof) SetEnvironment("TARN_REQUIRE_PROOF", "1");
  if (const uint32_t r = tarn_HostSession(&desc)) {
    ReportFailure("cannot host the session", r);
    tarn_Close();
    return kExitLibrary;
  }
  tarnch_Open(TARNCH_ROLE_HOST);
  Say("hosting \"" + s.name + "\" on UDP port " + std::to_string(BoundPort(s.endpoints)));
  Say("instance " + FormatGuid(desc.instanceGuid) + ", application " + FormatGuid(desc.applicationGuid));
  Say("answers go to port " + std::to_string(s.endpoints.sendPort) + "; " +
      (s.password.empty() ? "no password" : "password required") +
      (s.requireProof ? "; proof required" : ""));

  if (Serve(s, stats)) {
    // The echo of the closing message leaves with the thread's next pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (StopRequested()) Say("stopping: closing the session");
  tarnch_Close();
  tarn_CloseSession();
  tarn_Close();
  Say("session closed");
  Output().Finish();
  return kExitOk;
}

}  // namespace tarn::tool
