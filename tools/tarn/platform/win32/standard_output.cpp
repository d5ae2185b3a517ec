// Standard output on Windows: the C runtime's _write on descriptor 1, which
// turns line ends into CR LF as the stream would in text mode.
#include "platform/standard_output.h"

#include <io.h>

#include <climits>

namespace tarn::tool {

bool WriteStandardOutput(const char* bytes, size_t size) {
  while (size > 0) {
    const unsigned part = size > INT_MAX / 2 ? INT_MAX / 2 : static_cast<unsigned>(size);
    const int n = _write(1, bytes, part);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace tarn::tool
