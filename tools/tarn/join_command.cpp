// `tarn join HOST`: joins a session, creates the player, sends each line of
// standard input to the host and prints what arrives.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "guid_text.h"
#include "options.h"
#include "results.h"
#include "session_finder.h"
#include "tarn/tarn.h"

namespace tarn::tool {

namespace {

// Lines of standard input, read on a thread of their own so that the
// session goes on while the user types.
struct InputLines {
  std::mutex lock;
  std::deque<std::string> lines;
  std::atomic<bool> ended{false};
};

void ReadLines(InputLines* input) {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::lock_guard<std::mutex> hold(input->lock);
    input->lines.push_back(line);
  }
  input->ended = true;
}

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

int RunJoin(int argc, char** argv) {
  Options o;
  std::string error;
  const OptionNames known{{"session", "password", "name", "port", "send-port", "app", "seconds"}, {"first"}};
  if (!ParseOptions(argc, argv, 2, known, &o, &error)) {
    ReportError(error);
    return kExitUsage;
  }
  if (o.positional.size() != 1) {
    ReportError("join needs one host address: tarn join HOST --name NAME");
    return kExitUsage;
  }
  if (!o.Has("name") || o.Get("name").empty()) {
    ReportError("join needs --name NAME for the player");
    return kExitUsage;
  }
  if (o.Has("session") && o.Has("first")) {
    ReportError("give either --session INSTANCE or --first");
    return kExitUsage;
  }
  const std::string host = o.positional[0];
  uint16_t port = kDefaultPort;
  uint16_t sendPort = kDefaultPort;
  uint32_t seconds = 5;
  SessionDesc join{};
  join.size = TARN_SESSION_DESC_SIZE;
  std::memcpy(join.applicationGuid, kToolApplication, sizeof join.applicationGuid);
  if ((o.Has("port") && !ParsePort(o.Get("port"), &port)) ||
      (o.Has("send-port") && !ParsePort(o.Get("send-port"), &sendPort))) {
    ReportError("a port is a number from 1 to 65535");
    return kExitUsage;
  }
  if (o.Has("seconds") && !ParseCount(o.Get("seconds"), 1, 3600, &seconds)) {
    ReportError("--seconds is a number from 1 to 3600");
    return kExitUsage;
  }
  if (o.Has("app") && !ParseGuid(o.Get("app"), join.applicationGuid)) {
    ReportError("--app is 32 hexadecimal digits");
    return kExitUsage;
  }
  uint8_t instance[16] = {};
  const bool byInstance = o.Has("session");
  if (byInstance && !ParseGuid(o.Get("session"), instance)) {
    ReportError("--session is an instance of 32 hexadecimal digits, as `tarn list` prints it");
    return kExitUsage;
  }
  const std::string password = o.Get("password");
  if (password.size() > sizeof join.password) {
    ReportError("--password has at most 64 characters");
    return kExitUsage;
  }
  std::memcpy(join.password, password.data(), password.size());
  const std::string name = o.Get("name");
  if (name.size() >= TARN_PLAYER_NAME_SIZE) {
    ReportError("--name has at most 127 characters");
    return kExitUsage;
  }
  if (const int failed = OpenTowards(host, port, sendPort)) return failed;
  std::vector<SessionDesc> found;
  auto wanted = [&](const SessionDesc& d) {
    return !byInstance || std::memcmp(d.instanceGuid, instance, sizeof instance) == 0;
  };
  FindSessions(join.applicationGuid, seconds * 1000, wanted, &found);
  const SessionDesc* target = nullptr;
  for (const SessionDesc& d : found) {
    if (target == nullptr && wanted(d)) target = &d;
  }
  if (target == nullptr) {
    ReportError(std::string(byInstance ? "session " + o.Get("session") + " not" : "no session") +
                " found at " + host + " within " + std::to_string(seconds) + " s");
    tarn_Close();
    return kExitNoSession;
  }
  std::memcpy(join.instanceGuid, target->instanceGuid, sizeof join.instanceGuid);
  std::printf("joining \"%s\" (%s) at %s\n", FieldText(target->appData, sizeof target->appData).c_str(),
              FormatGuid(target->instanceGuid).c_str(), host.c_str());

  uint32_t r = tarn_JoinSession(&join);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (r == TARN_ERR_JOIN_PENDING && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    r = tarn_JoinSession(&join);
  }
  if (r != TARN_OK) {
    tarn_CancelJoin();
    tarn_Close();
    if (r == TARN_ERR_JOIN_PENDING) {
      ReportError("the host did not answer the join within " + std::to_string(seconds) + " s");
      return kExitNoSession;
    }
    if (r == TARN_ERR_WRONG_PASSWORD) {
      ReportFailure("the host refused the password", r);
      return kExitWrongPassword;
    }
    ReportFailure("the host refused the join (full, or another application)", r);
    return r == TARN_ERR_JOIN_REJECTED ? kExitRefused : kExitLibrary;
  }

  PlayerDesc player{};
  std::memcpy(player.name, name.data(), name.size());
  PlayerId me = 0;
  if (const uint32_t created = tarn_CreatePlayer(&me, &player, 0)) {
    ReportFailure("the host did not create the player", created);
    tarn_Close();
    return kExitLibrary;
  }
  PlayerId server = TARN_NO_PLAYER;
  tarn_GetServerId(&server);
  std::printf("joined as player 0x%08X; the host's data come from 0x%08X\n", static_cast<unsigned>(me),
              static_cast<unsigned>(server));
  std::printf("each line you type goes to the host; end with end-of-file (Ctrl-D)\n");
  std::fflush(stdout);

  InputLines input;
  std::thread reader(ReadLines, &input);
  // The reader may stay blocked on the terminal when the session ends.
  reader.detach();
  std::vector<uint8_t> buffer(TARN_MAX_PAYLOAD);
  int exitCode = kExitOk;
  for (bool running = true; running;) {
    {
      std::lock_guard<std::mutex> hold(input.lock);
      while (!input.lines.empty()) {
        const std::string& line = input.lines.front();
        if (!line.empty()) {
          tarn_SendToServer(reinterpret_cast<const uint8_t*>(line.data()), static_cast<uint32_t>(line.size()));
        }
        input.lines.pop_front();
      }
      if (input.ended && input.lines.empty()) running = false;
    }
    uint32_t size = 0;
    uint32_t tag = 0;
    while (tarn_GetMessage(buffer.data(), &size, &tag) == TARN_OK) {
      if (tag != 0) {
        std::printf("from 0x%08X: %s\n", static_cast<unsigned>(tag), Printable(buffer.data(), size).c_str());
      } else if ((buffer[0] | (buffer[1] << 8)) == TARN_MSG_SERVER_SILENT) {
        std::printf("the host has sent nothing for %u s\n", static_cast<unsigned>(Le32(buffer.data() + 4)));
      } else if ((buffer[0] | (buffer[1] << 8)) == TARN_MSG_SESSION_CLOSED) {
        std::printf("the host closed the session or stopped answering\n");
        running = false;
        exitCode = kExitHostGone;
      }
    }
    std::fflush(stdout);
    if (running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  tarn_CloseSession();
  tarn_Close();
  return exitCode;
}

}  // namespace tarn::tool
