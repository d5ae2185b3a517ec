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
// The longest payload that tarn_SendToServer and tarn_SendToClient take: what
// one datagram carries (65507 bytes, less 4 of frame and 12 of message).
constexpr unsigned kLongestPayload = 65491;

}  // namespace tarn::tool
