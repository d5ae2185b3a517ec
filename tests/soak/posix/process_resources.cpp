// What the process holds, from /proc and the C library's heap count.
#include "process_resources.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' count of the bytes in live allocations.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace tarn::soak {
namespace {

long HeapInUseKiB() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
#endif
}

long StatusField(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(name);
  while (std::getline(status, line)) {
    if (line.compare(0, n, name) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
  }
  return -1;
}

}  // namespace

void PrepareHeapCount() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // One arena for every thread, so that the C library's count of the heap in
  // use covers the library's threads too.
  mallopt(M_ARENA_MAX, 1);
#endif
}

Resources Measure() {
  Resources r;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++r.fds;
  }
  r.threads = StatusField("Threads:");
  r.heapKiB = HeapInUseKiB();
  r.rssKiB = StatusField("VmRSS:");
  return r;
}

}  // namespace tarn::soak
