// `tarn host`: hosts a session, prints who comes and goes and what arrives,
// and echoes data back on request.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "guid_text.h"
#include "host_stats.h"
#include "notice_fields.h"
#include "options.h"
#include "platform/stop_signals.h"
#include "results.h"
#include "tarn/tarn.h"

namespace tarn::tool {

namespace {

const CommandSpec kHost{
    "host",
    "[options]",
    "Hosts a session until Ctrl-C or SIGTERM (or --seconds, or a client sending the\n"
    "--close-on text), printing the players who come and go and every message.\n"
    "Stopping closes the session properly: every client is told at once.\n"
    "--stats adds a line a second, read from the library's statistics (TARN_STATS,\n"
    "set by the tool to a temporary file): clients and players, messages and\n"
    "bytes in and out per second, datagrams rejected and messages dropped so far.",
    {kPortOption,
     kSendPortOption,
     {"password", "TEXT", "clients must give it to join (at most 64 characters)"},
     {"max-players", "N", "size of the player table, 1 to 65536 (8)"},
     {"name", "NAME", "the session's name in its listing (at most 127 characters)"},
     {"log", "FILE", "write the join log to FILE"},
     kAppOption,
     {"echo", nullptr, "send each message back to its sender"},
     {"close-on", "TEXT", "close the session when a client sends TEXT"},
     {"seconds", "N", "close the session after N seconds"},
     {"stats", nullptr, "print clients, players, traffic, rejections and drops once a second"}}};

// What the command line asks for, checked.
struct HostSettings {
  uint16_t port = kDefaultPort;
  uint16_t sendPort = kDefaultPort;
  uint32_t maxPlayers = 8;
  uint32_t seconds = 0;  // 0: until stopped
  std::string password;
  std::string name = "tarn session";
  std::string log;
  std::string closeOn;
  bool echo = false;
  bool stats = false;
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
  s->log = o.Get("log");
  s->closeOn = o.Get("close-on");
  return PortOption(o, "port", &s->port, error) && PortOption(o, "send-port", &s->sendPort, error) &&
         CountOption(o, "max-players", 1, 65536, &s->maxPlayers, error) &&
         CountOption(o, "seconds", 1, 86400 * 365, &s->seconds, error) &&
         GuidOption(o, "app", s->application, error) &&
         TextOption(o, "password", TARN_PASSWORD_SIZE, &s->password, error) &&
         // The listing's field keeps a zero byte after the name, so that
         // every client reads exactly the name printed here.
         TextOption(o, "name", TARN_APP_DATA_SIZE - 1, &s->name, error);
}

void Say(const std::string& line) {
  std::printf("[host] %s\n", line.c_str());
  std::fflush(stdout);
}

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

void ShowStats(StatsMonitor& stats) {
  std::string line;
  if (!stats.Poll(&line)) return;
  std::printf("[stats] %s\n", line.c_str());
  std::fflush(stdout);
}

// Runs the session until it is stopped; true when a client closed it.
bool Serve(const HostSettings& s, StatsMonitor& stats) {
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
      const std::string text = Printable(buffer.data(), size);
      Say("from " + Hex(tag) + ": " + text);
      if (s.echo) tarn_SendToClient(buffer.data(), size, tag);
      if (!s.closeOn.empty() && text == s.closeOn) return true;
    }
    ShowStats(stats);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
  StatsMonitor stats;
  if (s.stats) stats.Start();
  tarn_Init();
  tarn_SetPorts(s.port, s.sendPort);
  if (const uint32_t r = tarn_InitTCPIP(nullptr)) {
    ReportOpenFailure(s.port, r);
    tarn_Close();
    return kExitLibrary;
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
  Say("hosting \"" + s.name + "\" on UDP port " + std::to_string(s.port));
  Say("instance " + FormatGuid(desc.instanceGuid) + ", application " + FormatGuid(desc.applicationGuid));
  Say("answers go to port " + std::to_string(s.sendPort) + "; " +
      (s.password.empty() ? "no password" : "password required"));

  if (Serve(s, stats)) {
    // The echo of the closing message leaves with the thread's next pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (StopRequested()) Say("stopping: closing the session");
  tarn_CloseSession();
  tarn_Close();
  Say("session closed");
  return kExitOk;
}

}  // namespace tarn::tool
