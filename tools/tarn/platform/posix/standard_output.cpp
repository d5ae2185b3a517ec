// Standard output on POSIX: write(2) on descriptor 1.
#include "platform/standard_output.h"

#include <cerrno>

#include <unistd.h>

namespace tarn::tool {

bool WriteStandardOutput(const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace tarn::tool
