// `tarn list HOST`: the sessions that a host address offers, as a table.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "guid_text.h"
#include "options.h"
#include "results.h"
#include "session_finder.h"
#include "tarn/tarn.h"

namespace tarn::tool {

namespace {

// Takes one query from the command line to a table. The options are parsed and checked first, then
// OpenTowards opens the library towards the host, FindSessions gathers sessions into a vector, and
// the rows are printed after the library is closed. Bad arguments thus end the command before
// anything is opened, and each stage that fails returns an exit code at once.
const CommandSpec kList{
    "list",
    "HOST [options]",
    "Asks HOST for its sessions for --seconds and prints them as a table. PLAYERS\n"
    "is the players now and the session's size (tarn host --max-players N); the\n"
    "host's own place counts, so N - 1 client machines can join.",
    {kAppOption,
     {"seconds", "N", "how long to ask, 1 to 3600 (3)"},
     kPortOption,
     kSendPortOption,
     kDynamicPortsOption,
     kFilterOption}};

}  // namespace

int RunList(int argc, char** argv) {
  Options o;
  int done = 0;
  if (!ReadCommandLine(argc, argv, kList, &o, &done)) return done;
  std::string error;
  if (o.positional.size() != 1) {
    ReportError("list needs one host address: tarn list HOST");
    return kExitUsage;
  }
  const std::string host = o.positional[0];
  EndpointSettings endpoints;
  uint32_t seconds = 3;
  uint8_t app[16];
  // The tool's own GUID is the starting value; it stays in force when --app is absent.
  std::memcpy(app, kToolApplication, sizeof app);
  if (!ReadEndpointOptions(o, &endpoints, &error) ||
      !CountOption(o, "seconds", 1, 3600, &seconds, &error) || !GuidOption(o, "app", app, &error)) {
    ReportError(error);
    return kExitUsage;
  }
  if (const int failed = OpenTowards(host, endpoints)) return failed;
  std::vector<SessionDesc> found;
  // CountOption caps seconds at 3600, so the product is at most 3,600,000 ms and fits in 32 bits.
  const uint32_t r = FindSessions(app, seconds * 1000, [](const SessionDesc&) { return false; }, &found);
  // Closed before r is examined, so the failure, the empty result and the table all leave with the
  // library closed.
  tarn_Close();
  if (r != TARN_OK) {
    ReportFailure("cannot enumerate", r);
    return kExitLibrary;
  }
  if (found.empty()) {
    ReportError("no session found at " + host + " within " + std::to_string(seconds) + " s");
    return kExitNoSession;
  }
  std::printf("%-16s %-32s %-9s %-8s %s\n", "ADDRESS", "INSTANCE", "PLAYERS", "PASSWORD", "DATA");
  for (const SessionDesc& d : found) {
    const std::string players = std::to_string(d.currentPlayers) + "/" + std::to_string(d.maxPlayers);
    std::printf("%-16s %-32s %-9s %-8s %s\n", host.c_str(), FormatGuid(d.instanceGuid).c_str(),
                players.c_str(), (d.flags & TARN_SESSION_PASSWORD_REQUIRED) != 0 ? "yes" : "no",
                FieldText(d.appData, sizeof d.appData).c_str());
  }
  std::printf("PLAYERS: players now / the session's size; the host's own place counts, so a session\n"
              "of size N takes N - 1 client machines\n");
  return kExitOk;
}

}  // namespace tarn::tool
