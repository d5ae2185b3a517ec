// Child processes on Windows: CreateProcess and the process handle.
#include "platform/process.h"

#include <windows.h>

namespace tarn::tool {

namespace {

// One argument in the quoting that the C runtime's parser undoes.
void AppendQuoted(std::string& line, const std::string& arg) {
  if (!line.empty()) line += ' ';
  // An argument without blanks or quotes goes in as it is, backslashes included. An empty one must
  // take the quoted path, giving "", or the child would not see it at all.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
    line += arg;
    return;
  }
  line += '"';
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    // Backslashes count as escapes only before a quote: there each is doubled and one more escapes
    // the quote itself, so one backslash and a quote become three backslashes and a quote. Before
    // other characters they are copied unchanged.
    if (c == '"') line.append(slashes * 2 + 1, '\\');
    else line.append(slashes, '\\');
    slashes = 0;
    line += c;
  }
  // Backslashes at the end stand before the closing quote, so they are doubled; otherwise the last
  // one would escape that quote and the next argument would run into this one.
  line.append(slashes * 2, '\\');
  line += '"';
}

}  // namespace

bool SpawnProcess(const std::vector<std::string>& argv, const std::string& outputPath,
                  ChildProcess* child, bool ownGroup) {
  std::string line;
  for (const std::string& a : argv) AppendQuoted(line, a);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  HANDLE output = INVALID_HANDLE_VALUE;
  if (!outputPath.empty()) {
    // The TRUE makes the handle inheritable; together with the inherit flag of CreateProcessA it
    // lets the child write to the file.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) return false;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  }
  PROCESS_INFORMATION info{};
  const BOOL ok = CreateProcessA(argv[0].c_str(), line.data(), nullptr, nullptr, TRUE,
                                 ownGroup ? CREATE_NEW_PROCESS_GROUP : 0, nullptr, nullptr,
                                 &startup, &info);
  // The child has its own inherited copy by now, so the parent's is closed whether or not the
  // start succeeded.
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  if (!ok) return false;
  CloseHandle(info.hThread);
  child->handle = reinterpret_cast<std::intptr_t>(info.hProcess);
  return true;
}

// A timeout of 0 only polls. Success closes the handle and zeroes it, so the exit code is
// delivered once and a later call returns false; on false, exitCode is untouched.
bool WaitProcess(ChildProcess& child, uint32_t timeoutMs, int* exitCode) {
  if (child.handle == 0) return false;
  HANDLE process = reinterpret_cast<HANDLE>(child.handle);
  if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  child.handle = 0;
  *exitCode = static_cast<int>(code);
  return true;
}

void KillProcess(ChildProcess& child) {
  if (child.handle == 0) return;
  HANDLE process = reinterpret_cast<HANDLE>(child.handle);
  TerminateProcess(process, 1);
  // TerminateProcess only starts the ending; after this wait the child no longer writes to or
  // holds its output file.
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
  child.handle = 0;
}

void StopProcess(const ChildProcess& child) {
  // Ctrl-Break goes to a process group, named by its leader's id; the child
  // catches it as SIGBREAK.
  if (child.handle != 0) {
    // The process id names a group only if the child was spawned with ownGroup.
    GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, GetProcessId(reinterpret_cast<HANDLE>(child.handle)));
  }
}

std::string SelfPath(const char* argv0) {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  if (n == 0 || n >= sizeof path) return argv0;
  return std::string(path, n);
}

void SetEnvironment(const char* name, const char* value) { SetEnvironmentVariableA(name, value); }

bool ReadEnvironment(const char* name, std::string* value) {
  // The process's block, where SetEnvironment writes and the library reads;
  // the C runtime's copy would miss both.
  const DWORD n = GetEnvironmentVariableA(name, nullptr, 0);
  // n counts the terminating null, so a variable set to an empty text gives 1 and is still
  // reported as found.
  if (n == 0) return false;
  std::string text(n, '\0');
  // The second call returns the length without the null: for "abc", n is 4 and the text is cut to
  // 3.
  text.resize(GetEnvironmentVariableA(name, text.data(), n));
  *value = text;
  return true;
}

}  // namespace tarn::tool
