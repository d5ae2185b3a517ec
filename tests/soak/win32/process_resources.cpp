// What the process holds, from its handle count, a snapshot of its threads,
// a walk of the C library's heap and its working set.
#include "process_resources.h"

#include <malloc.h>
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

namespace tarn::soak {
namespace {

long Threads() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  long count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

long HeapInUseKiB() {
  _HEAPINFO info{};
  unsigned long long used = 0;
  while (_heapwalk(&info) == _HEAPOK) {
    if (info._useflag == _USEDENTRY) used += info._size;
  }
  return static_cast<long>(used / 1024);
}

}  // namespace

// The C library's one heap serves every thread already.
void PrepareHeapCount() {}

Resources Measure() {
  Resources r;
  DWORD handles = 0;
  r.fds = GetProcessHandleCount(GetCurrentProcess(), &handles) ? static_cast<long>(handles) : -1;
  r.threads = Threads();
  r.heapKiB = HeapInUseKiB();
  PROCESS_MEMORY_COUNTERS memory{};
  if (K32GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) {
    r.rssKiB = static_cast<long>(memory.WorkingSetSize / 1024);
  }
  return r;
}

}  // namespace tarn::soak
