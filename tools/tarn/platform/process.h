// Starting, waiting for and stopping a child process: the one piece of the
// tool (and of the end-to-end tests) that needs the operating system beyond
// the library's own interface. Only posix/ and win32/ include system headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn::tool {

struct ChildProcess {
  std::intptr_t handle = 0;  // pid, or the process handle on Windows; 0: none
};

// Starts argv[0] (a path) with the arguments. outputPath, when not empty, is
// a file that receives the child's standard output and error, so that
// helpers the child leaves behind cannot hold the parent's output open.
// With ownGroup the child leads a process group of its own, so that
// StopProcess can reach it on Windows, and a Ctrl-C on the console reaches
// it only through its parent.
bool SpawnProcess(const std::vector<std::string>& argv, const std::string& outputPath,
                  ChildProcess* child, bool ownGroup = false);

// Waits at most timeoutMs for the child's end; true with its exit code.
bool WaitProcess(ChildProcess& child, uint32_t timeoutMs, int* exitCode);

// Ends the child at once and reaps it.
void KillProcess(ChildProcess& child);

// Asks the child to stop as a signal would (SIGTERM; Ctrl-Break on Windows,
// for a child started with ownGroup), so that it ends its work properly.
void StopProcess(const ChildProcess& child);

// The path of the running program.
std::string SelfPath(const char* argv0);

// Sets an environment variable for children started later, and for the
// library of this process, which reads it where the system keeps it.
void SetEnvironment(const char* name, const char* value);

// Reads a variable from the same place; false when it is not set.
bool ReadEnvironment(const char* name, std::string* value);

}  // namespace tarn::tool
