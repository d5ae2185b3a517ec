// `tarn host`: hosts a session, prints who comes and goes and what arrives,
// and echoes data back on request.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "guid_text.h"
#include "options.h"
#include "results.h"
#include "tarn/tarn.h"

namespace tarn::tool {

namespace {

volatile std::sig_atomic_t gInterrupted = 0;

void OnInterrupt(int) { gInterrupted = 1; }

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void Say(const char* format, const std::string& a = "", const std::string& b = "") {
  std::printf("[host] ");
  std::printf(format, a.c_str(), b.c_str());
  std::printf("\n");
  std::fflush(stdout);
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

}  // namespace

int RunHost(int argc, char** argv) {
  Options o;
  std::string error;
  const OptionNames known{{"port", "send-port", "password", "max-players", "name", "log", "app", "seconds",
                         "close-on"},
                        {"echo"}};
  if (!ParseOptions(argc, argv, 2, known, &o, &error) || !o.positional.empty()) {
    ReportError(error.empty() ? "host takes no address: " + o.positional[0] : error);
    return kExitUsage;
  }
  uint16_t port = kDefaultPort;
  uint16_t sendPort = kDefaultPort;
  uint32_t maxPlayers = 8;
  uint32_t seconds = 0;
  SessionDesc desc{};
  desc.size = TARN_SESSION_DESC_SIZE;
  std::memcpy(desc.applicationGuid, kToolApplication, sizeof desc.applicationGuid);
  if ((o.Has("port") && !ParsePort(o.Get("port"), &port)) ||
      (o.Has("send-port") && !ParsePort(o.Get("send-port"), &sendPort))) {
    ReportError("a port is a number from 1 to 65535");
    return kExitUsage;
  }
  if (o.Has("max-players") && !ParseCount(o.Get("max-players"), 1, 65536, &maxPlayers)) {
    ReportError("--max-players is a number from 1 to 65536");
    return kExitUsage;
  }
  if (o.Has("seconds") && !ParseCount(o.Get("seconds"), 1, 86400 * 365, &seconds)) {
    ReportError("--seconds is a positive number");
    return kExitUsage;
  }
  if (o.Has("app") && !ParseGuid(o.Get("app"), desc.applicationGuid)) {
    ReportError("--app is 32 hexadecimal digits");
    return kExitUsage;
  }
  const std::string password = o.Get("password");
  if (password.size() > sizeof desc.password) {
    ReportError("--password has at most 64 characters");
    return kExitUsage;
  }
  std::memcpy(desc.password, password.data(), password.size());
  const std::string name = o.Get("name", "tarn session");
  std::strncpy(reinterpret_cast<char*>(desc.appData), name.c_str(), sizeof desc.appData - 1);
  desc.maxPlayers = maxPlayers;
  RandomGuid(desc.instanceGuid);
  const bool echo = o.Has("echo");
  const std::string closeOn = o.Get("close-on");

  tarn_Init();
  tarn_SetPorts(port, sendPort);
  if (const uint32_t r = tarn_InitTCPIP(nullptr)) {
    ReportFailure("cannot open UDP port " + std::to_string(port), r);
    tarn_Close();
    return kExitLibrary;
  }
  if (o.Has("log")) {
    if (const uint32_t r = tarn_EnableLogFile(o.Get("log").c_str(), 1)) {
      ReportFailure("cannot open the join log " + o.Get("log"), r);
      tarn_Close();
      return kExitLibrary;
    }
  }
  if (const uint32_t r = tarn_HostSession(&desc)) {
    ReportFailure("cannot host the session", r);
    tarn_Close();
    return kExitLibrary;
  }
  Say("hosting \"%s\" on UDP port %s", name, std::to_string(port));
  Say("instance %s, application %s", FormatGuid(desc.instanceGuid), FormatGuid(desc.applicationGuid));
  Say("answers go to port %s; %s", std::to_string(sendPort),
      password.empty() ? std::string("no password") : std::string("password required"));

  std::signal(SIGINT, OnInterrupt);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::vector<uint8_t> buffer(TARN_MAX_PAYLOAD);
  bool closing = false;
  while (!closing && gInterrupted == 0 && (seconds == 0 || std::chrono::steady_clock::now() < end)) {
    uint32_t size = 0;
    uint32_t tag = 0;
    while (!closing && tarn_GetMessage(buffer.data(), &size, &tag) == TARN_OK) {
      if (tag == 0) {
        const uint16_t type = static_cast<uint16_t>(buffer[0] | (buffer[1] << 8));
        const uint32_t id = Le32(buffer.data() + 4);
        if (type == TARN_MSG_PLAYER_CREATED) {
          PlayerDesc player{};
          tarn_GetPlayerName(id, &player);
          Say("player %s \"%s\" joined", Hex(id), FieldText(player.name, sizeof player.name));
        } else if (type == TARN_MSG_PLAYER_DESTROYED) {
          Say("player %s left", Hex(id));
        }
        continue;
      }
      const std::string text = Printable(buffer.data(), size);
      Say("from %s: %s", Hex(tag), text);
      if (echo) tarn_SendToClient(buffer.data(), size, tag);
      if (!closeOn.empty() && text == closeOn) closing = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (closing) {
    // The echo of the closing message leaves with the thread's next pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  tarn_CloseSession();
  tarn_Close();
  Say("session closed");
  return kExitOk;
}

}  // namespace tarn::tool
