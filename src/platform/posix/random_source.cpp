// The random source through getrandom, which reads the kernel's generator
// and waits only until it has been seeded once after boot.
#include "platform/random_source.h"

#include <sys/random.h>

#include <cerrno>

namespace tarn {

bool FillRandom(uint8_t* out, size_t n) {
  if (out == nullptr && n != 0) return false;
  size_t filled = 0;
  while (filled < n) {
    // Requests above 256 bytes may come back short, and a signal may cut
    // any of them: go on from where the last one stopped.
    const ssize_t got = ::getrandom(out + filled, n - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace tarn
