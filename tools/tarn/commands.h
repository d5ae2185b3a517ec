// The tool's commands; each returns the process's exit code.
#pragma once

namespace tarn::tool {

int RunHost(int argc, char** argv);
int RunList(int argc, char** argv);
int RunJoin(int argc, char** argv);
int RunDemo(int argc, char** argv);
int RunSwarm(int argc, char** argv);
// The swarm's own clients; not for users.
int RunSwarmClient(int argc, char** argv);

// The default ports of the library.
constexpr unsigned kDefaultPort = 3874;

}  // namespace tarn::tool
