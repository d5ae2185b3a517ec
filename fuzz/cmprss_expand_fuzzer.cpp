// expand_buffer on arbitrary bytes, as a receiver would call it: the form at
// the start of a 65536-byte buffer. It must stay inside its buffers, and a
// smaller output room must give the same message or a refusal.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cmprss.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kRoom = 65536;
  std::vector<uint8_t> input(kRoom, 0);
  std::memcpy(input.data(), data, size < kRoom ? size : kRoom);

  std::vector<uint8_t> output(kRoom);
  const int32_t length = expand_buffer(input.data(), output.data(), kRoom);
  if (length > static_cast<int32_t>(kRoom)) {
    std::abort();
  }

  // An output block of exactly the smaller room, so that ASan sees a write
  // past it.
  const uint32_t smallRoom = static_cast<uint32_t>(size % 2048);
  std::vector<uint8_t> small(smallRoom == 0 ? 1 : smallRoom);
  const int32_t smallLength = expand_buffer(input.data(), small.data(), smallRoom);
  if (smallLength > static_cast<int32_t>(smallRoom)) {
    std::abort();
  }
  if (length >= 0 && static_cast<uint32_t>(length) <= smallRoom &&
      (smallLength != length ||
       std::memcmp(small.data(), output.data(), static_cast<size_t>(length)) != 0)) {
    std::abort();
  }
  if (smallLength >= 0 && smallLength != length) {
    std::abort();
  }
  return 0;
}
