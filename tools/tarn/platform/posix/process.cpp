// Child processes on POSIX: posix_spawn and waitpid.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

// Runs children by process id, kept in ChildProcess::handle from SpawnProcess until WaitProcess or
// KillProcess reaps the child and sets it to 0. The system may give a reaped id to another
// process, so that 0 keeps later calls from reaching a stranger. Variables set through
// SetEnvironment reach children started afterwards, because SpawnProcess passes on environ.
extern char** environ;

namespace tarn::tool {

bool SpawnProcess(const std::vector<std::string>& argv, const std::string& outputPath,
                  ChildProcess* child, bool) {
  // A signal reaches a child by its process id alone: no group is needed.
  std::vector<char*> args;
  // The pointers borrow argv's strings, which outlive the spawn call; the array must end with a
  // null.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!outputPath.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Comes after the open of descriptor 1, so that standard error shares its file and write
    // position.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  child->handle = pid;
  return true;
}

bool WaitProcess(ChildProcess& child, uint32_t timeoutMs, int* exitCode) {
  if (child.handle == 0) return false;
  for (uint32_t waited = 0;; waited += 10) {
    int status = 0;
    const pid_t r = waitpid(static_cast<pid_t>(child.handle), &status, WNOHANG);
    if (r == static_cast<pid_t>(child.handle)) {
      // An end by signal is reported as 128 plus its number, so SIGKILL (9) gives 137.
      child.handle = 0;
      *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }
    if (r < 0 || waited >= timeoutMs) return false;
    const timespec step{0, 10 * 1000 * 1000};
    nanosleep(&step, nullptr);
  }
}

void KillProcess(ChildProcess& child) {
  if (child.handle == 0) return;
  kill(static_cast<pid_t>(child.handle), SIGKILL);
  int status = 0;
  waitpid(static_cast<pid_t>(child.handle), &status, 0);
  child.handle = 0;
}

// kill with id 0 would signal the caller's whole process group, hence the test.
void StopProcess(const ChildProcess& child) {
  if (child.handle != 0) kill(static_cast<pid_t>(child.handle), SIGTERM);
}

std::string SelfPath(const char* argv0) {
  char path[PATH_MAX];
  // readlink writes no ending zero, so one byte is kept free for it.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return argv0;
  path[n] = 0;
  return path;
}

void SetEnvironment(const char* name, const char* value) { setenv(name, value, 1); }

bool ReadEnvironment(const char* name, std::string* value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  *value = text;
  return true;
}

}  // namespace tarn::tool
