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
#include "notice_fields.h"
#include "options.h"
#include "platform/stop_signals.h"
#include "platform/terminal.h"
#include "results.h"
#include "session_finder.h"
#include "tarn/tarn.h"

namespace tarn::tool {

namespace {

using Clock = std::chrono::steady_clock;

// After the end of input, replies may still be on their way: the tool stays
// until nothing has arrived for this long (and at most --seconds).
constexpr auto kQuietAfterInput = std::chrono::milliseconds(1000);

const CommandSpec kJoin{
    "join",
    "HOST --name NAME [options]",
    "Joins a session of HOST (the first found unless --session names one), creates\n"
    "the player NAME, sends each line of standard input to the host and prints\n"
    "what arrives. At the end of input it waits until nothing has arrived for 1 s\n"
    "(at most --seconds), so that replies still due are shown, then leaves the\n"
    "session. Ctrl-C or SIGTERM also leave it properly.",
    {{"name", "NAME", "the player's name (at most 127 bytes)"},
     {"session", "INSTANCE", "the session to join, as tarn list prints it"},
     {"first", nullptr, "join the first session found (the default)"},
     {"password", "TEXT", "the session's password (at most 64 bytes)"},
     kAppOption,
     {"seconds", "N", "how long to look, to wait for the join and after the input, 1 to 3600 (5)"},
     kPortOption,
     kSendPortOption,
     kDynamicPortsOption,
     kFilterOption}};

struct JoinSettings {
  std::string host;
  std::string name;
  std::string password;
  EndpointSettings endpoints;
  uint32_t seconds = 5;
  bool byInstance = false;
  uint8_t instance[16] = {};
  uint8_t application[16];
};

bool ReadSettings(const Options& o, JoinSettings* s, std::string* error) {
  std::memcpy(s->application, kToolApplication, sizeof s->application);
  if (o.positional.size() != 1) {
    *error = "join needs one host address: tarn join HOST --name NAME";
    return false;
  }
  s->host = o.positional[0];
  if (o.Get("name").empty()) {
    *error = "join needs --name NAME for the player";
    return false;
  }
  if (o.Has("session") && o.Has("first")) {
    *error = "join takes either --session INSTANCE or --first, not both";
    return false;
  }
  s->byInstance = o.Has("session");
  return TextOption(o, "name", TARN_PLAYER_NAME_SIZE - 1, &s->name, error) &&
         TextOption(o, "password", TARN_PASSWORD_SIZE, &s->password, error) &&
         ReadEndpointOptions(o, &s->endpoints, error) &&
         CountOption(o, "seconds", 1, 3600, &s->seconds, error) &&
         GuidOption(o, "app", s->application, error) && GuidOption(o, "session", s->instance, error);
}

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

// Finds the session to join; nonzero is the exit code after saying why.
int FindTarget(const JoinSettings& s, SessionDesc* target) {
  std::vector<SessionDesc> found;
  auto wanted = [&](const SessionDesc& d) {
    return !s.byInstance || std::memcmp(d.instanceGuid, s.instance, sizeof s.instance) == 0;
  };
  FindSessions(s.application, s.seconds * 1000, wanted, &found);
  for (const SessionDesc& d : found) {
    if (wanted(d)) {
      *target = d;
      return 0;
    }
  }
  if (StopRequested()) {
    ReportError("stopped before a session was found");
    return kExitNoSession;
  }
  ReportError(std::string(s.byInstance ? "session " + FormatGuid(s.instance) + " not" : "no session") +
              " found at " + s.host + " within " + std::to_string(s.seconds) + " s");
  return kExitNoSession;
}

// Sends the lines that wait; true while input may still come.
bool SendInput(InputLines& input) {
  std::lock_guard<std::mutex> hold(input.lock);
  while (!input.lines.empty()) {
    const std::string& line = input.lines.front();
    if (!line.empty()) {
      tarn_SendToServer(reinterpret_cast<const uint8_t*>(line.data()), static_cast<uint32_t>(line.size()));
    }
    input.lines.pop_front();
  }
  return !input.ended;
}

// Prints what waits; false when the host closed the session.
bool ShowArrivals(std::vector<uint8_t>& buffer, bool* any) {
  uint32_t size = 0;
  PlayerId tag = 0;
  bool open = true;
  while (tarn_GetMessage(buffer.data(), &size, &tag) == TARN_OK) {
    *any = true;
    const uint16_t type = NoticeType(buffer.data(), size);
    if (tag != 0) {
      std::printf("from %s: %s\n", Hex(tag).c_str(), Printable(buffer.data(), size).c_str());
    } else if (type == TARN_MSG_SERVER_SILENT && size >= 8) {
      std::printf("the host has sent nothing for %u s\n", static_cast<unsigned>(Le32(buffer.data() + 4)));
    } else if (type == TARN_MSG_SESSION_CLOSED) {
      std::printf("the host closed the session or stopped answering\n");
      open = false;
    }
  }
  std::fflush(stdout);
  return open;
}

// The session from the player's creation on; returns the exit code.
int Converse(const JoinSettings& s) {
  InputLines input;
  std::thread reader(ReadLines, &input);
  // The reader may stay blocked on the terminal when the session ends.
  reader.detach();
  std::vector<uint8_t> buffer(TARN_MAX_PAYLOAD);
  bool inputOpen = true;
  Clock::time_point inputEnded{};
  Clock::time_point lastArrival{};
  while (!StopRequested()) {
    if (inputOpen && !SendInput(input)) {
      // A last line may have come between the sending and the end.
      SendInput(input);
      inputOpen = false;
      inputEnded = lastArrival = Clock::now();
    }
    bool any = false;
    if (!ShowArrivals(buffer, &any)) return kExitHostGone;
    const auto now = Clock::now();
    if (any) lastArrival = now;
    if (!inputOpen &&
        (now - lastArrival >= kQuietAfterInput || now - inputEnded >= std::chrono::seconds(s.seconds))) {
      break;
    }
    // Back as soon as the host's data arrive; lines typed meanwhile leave
    // within the time-out.
    tarn_WaitForMessage(10);
  }
  return kExitOk;
}

}  // namespace

int RunJoin(int argc, char** argv) {
  JoinSettings s;
  int done = 0;
  if (!ReadCommand(argc, argv, kJoin, &s, &done)) return done;
  CatchStopSignals();
  if (const int failed = OpenTowards(s.host, s.endpoints)) return failed;
  SessionDesc target{};
  if (const int failed = FindTarget(s, &target)) {
    tarn_Close();
    return failed;
  }
  // The listing says whether a password is needed; without one the join
  // could only be refused.
  if ((target.flags & TARN_SESSION_PASSWORD_REQUIRED) != 0 && s.password.empty()) {
    ReportError("session " + FormatGuid(target.instanceGuid) + " at " + s.host +
                " needs a password: give --password TEXT");
    tarn_Close();
    return kExitWrongPassword;
  }
  SessionDesc join = JoinRequest(s.application, target.instanceGuid, s.password);
  std::printf("joining \"%s\" (%s) at %s\n", FieldText(target.appData, sizeof target.appData).c_str(),
              FormatGuid(target.instanceGuid).c_str(), s.host.c_str());
  if (const JoinOutcome joined = JoinWithin(s.seconds, &join); joined.exitCode != 0) {
    ReportError(joined.why);
    tarn_Close();
    return joined.exitCode;
  }

  PlayerDesc player{};
  std::memcpy(player.name, s.name.data(), s.name.size());
  PlayerId me = 0;
  if (const uint32_t created = tarn_CreatePlayer(&me, &player, 0)) {
    ReportFailure("the host did not create the player", created);
    tarn_CloseSession();
    tarn_Close();
    return kExitLibrary;
  }
  PlayerId server = TARN_NO_PLAYER;
  tarn_GetServerId(&server);
  std::printf("joined as player %s; the host's data come from %s\n", Hex(me).c_str(), Hex(server).c_str());
  if (StdinIsTerminal()) std::printf("each line you type goes to the host; end with end-of-file (Ctrl-D)\n");
  std::fflush(stdout);
  const int exitCode = Converse(s);
  // Leaving tells the host at once, whether the input ended or a signal came.
  tarn_CloseSession();
  tarn_Close();
  return exitCode;
}

}  // namespace tarn::tool
