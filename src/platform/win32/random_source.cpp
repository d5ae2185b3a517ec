// The random source through the C runtime's rand_s, which draws on the
// system's generator: the DLL needs no import beyond msvcrt for it.
#define _CRT_RAND_S
#include "platform/random_source.h"

#include <stdlib.h>

#include <cstring>

namespace tarn {

bool FillRandom(uint8_t* out, size_t n) {
  if (out == nullptr && n != 0) return false;
  size_t filled = 0;
  while (filled < n) {
    unsigned int word = 0;
    if (::rand_s(&word) != 0) return false;
    const size_t take = n - filled < sizeof word ? n - filled : sizeof word;
    std::memcpy(out + filled, &word, take);
    filled += take;
  }
  return true;
}

}  // namespace tarn
