// The `tarn` command: hosts, lists, joins and demonstrates sessions.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "platform/library_version.h"
#include "results.h"
#include "tarn/tarn.h"

namespace {

const char kHelp[] =
    "tarn: sessions for games over UDP/IPv4, from the command line\n"
    "\n"
    "usage:\n"
    "  tarn --version\n"
    "      prints the tool's version and the version and file of the library\n"
    "      it has loaded\n"
    "  tarn demo [--port P]\n"
    "      runs a host and a client on this machine and walks through every step\n"
    "  tarn host [--port P] [--send-port P] [--password TEXT] [--max-players N]\n"
    "            [--name NAME] [--log FILE] [--app GUID] [--echo] [--close-on TEXT]\n"
    "            [--seconds N] [--stats] [--verbose] [--compress] [--filter FILE]\n"
    "            [--dynamic-ports]\n"
    "      hosts a session until Ctrl-C or SIGTERM (or N seconds, or a client sending\n"
    "      TEXT), printing the players who come and go and every refused join with\n"
    "      its address; --verbose adds a line for every message, --echo sends each\n"
    "      message back to its sender, --stats prints a line a second of clients,\n"
    "      players, traffic, rejections and drops; --max-players N counts the host's\n"
    "      own place: N - 1 clients\n"
    "  tarn list HOST [--app GUID] [--seconds N] [--port P] [--send-port P]\n"
    "            [--filter FILE] [--dynamic-ports]\n"
    "      asks HOST for its sessions for N seconds (3) and prints them\n"
    "  tarn join HOST --name NAME [--session INSTANCE | --first] [--password TEXT]\n"
    "            [--app GUID] [--seconds N] [--port P] [--send-port P]\n"
    "            [--filter FILE] [--dynamic-ports]\n"
    "      joins a session of HOST (the first found unless --session names one),\n"
    "      creates the player NAME, sends each line of standard input to the host\n"
    "      and prints what arrives, until 1 s after the input ends\n"
    "  tarn swarm HOST [--clients N] [--rate R] [--size S] [--seconds T] [--echo]\n"
    "            [--reliable] [--first-address A] [--password TEXT] [--app GUID]\n"
    "            [--port P] [--send-port P] [--filter FILE]\n"
    "      load-tests HOST with N client processes, each on its own address\n"
    "      (TARN_BIND), each sending R messages a second of S bytes for T seconds;\n"
    "      prints joins, messages sent, delivered and lost, and round trips;\n"
    "      --reliable sends through a reliable-ordered channel and adds order,\n"
    "      duplicates, delivery delay and the channels' round trip, loss, resends\n"
    "\n"
    "tarn COMMAND --help describes each command's options. An option's value comes\n"
    "as --opt VALUE or --opt=VALUE.\n"
    "\n"
    "ports: --port is the port this process receives on, --send-port the port it\n"
    "sends to, which must be the peer's receive port (both 3874 by default). A host\n"
    "and a client on one machine need crossed pairs: tarn host --port 5000\n"
    "--send-port 5001, tarn join 127.0.0.1 --port 5001 --send-port 5000. A host\n"
    "tells clients apart by IPv4 address: one client per address.\n"
    "GUID and INSTANCE: 32 hexadecimal digits (as `tarn list` prints them).\n"
    "\n"
    "exit codes:\n"
    "  0  success\n"
    "  1  bad arguments\n"
    "  2  a library call failed (the message names its result code)\n"
    "  3  the host address does not resolve\n"
    "  4  no session found, or no answer, within the time\n"
    "  5  the session needs a password that was not given, or the host refused it\n"
    "  6  the host refused the join (full, or another application)\n"
    "  7  the host closed the session or stopped answering\n"
    "  8  a step of `tarn demo` failed\n"
    "  9  `tarn swarm` was stopped by a signal (Ctrl-C, SIGTERM) before its end\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace tarn::tool;
  // argc is tested first because argv[1] is null when no word follows the program's name, and
  // strcmp must not be given that.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    // The same text serves two outcomes: a bare `tarn` is a usage error, on stderr with exit code
    // 1, while a request for help goes to stdout with 0.
    std::fputs(kHelp, argc < 2 ? stderr : stdout);
    return argc < 2 ? kExitUsage : kExitOk;
  }
  const std::string command = argv[1];
  if (command == "--version" || command == "version") {
    // An extra word is refused, not ignored: `tarn --version x` prints an error that names x, the
    // first word too many.
    if (argc > 2) {
      ReportError(command + " takes no arguments, but was given " + argv[2]);
      return kExitUsage;
    }
    // The tool's version is fixed when it is compiled, while the library's is looked up for the
    // file loaded at run time, so the two printed lines can differ.
    const LoadedLibrary library = FindLoadedLibrary();
    std::printf("tarn %s\n", TARN_VERSION_STRING);
    // The two fields are tested separately because a file can be found without telling its
    // version; its path is then still printed.
    std::printf("library %s (%s)\n", library.version.empty() ? "of unknown version" : library.version.c_str(),
                library.path.empty() ? "file not found" : library.path.c_str());
    return kExitOk;
  }
  if (command == "host") return RunHost(argc, argv);
  if (command == "list") return RunList(argc, argv);
  if (command == "join") return RunJoin(argc, argv);
  if (command == "demo") return RunDemo(argc, argv);
  if (command == "swarm") return RunSwarm(argc, argv);
  // Accepted as a command although kHelp does not list it.
  if (command == "swarm-client") return RunSwarmClient(argc, argv);
  // Only words that matched no command get here. The leading dash decides the wording and not the
  // exit code; an empty word has no dash and is reported as an unknown command.
  if (command.compare(0, 1, "-") == 0) {
    ReportError("unknown option " + command + " (try tarn --help)");
    return kExitUsage;
  }
  ReportError("unknown command " + command + " (try tarn --help)");
  return kExitUsage;
}
