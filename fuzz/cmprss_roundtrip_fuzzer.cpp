// compress_buffer then expand_buffer on arbitrary messages: every form that
// compress reports fits its room and expands to the message again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cmprss.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint32_t kRoom = 65536;
  if (size > kRoom) {
    return 0;
  }
  const auto length = static_cast<uint32_t>(size);
  std::vector<uint8_t> form(kRoom, 0);
  const int32_t bits = compress_buffer(data, length, form.data(), kRoom);
  if (bits < 0) {
    return 0;
  }
  const auto bytes = static_cast<uint32_t>(bits) / 8;
  if (bits % 8 != 0 || bytes > kRoom) {
    std::abort();
  }

  // The same message into a room of exactly the form's size must succeed
  // with the same form; one byte less must fail without writing past it.
  std::vector<uint8_t> exact(bytes == 0 ? 1 : bytes);
  if (compress_buffer(data, length, exact.data(), bytes) != bits ||
      std::memcmp(exact.data(), form.data(), bytes) != 0) {
    std::abort();
  }
  if (bytes > 0) {
    std::vector<uint8_t> tight(bytes - 1 == 0 ? 1 : bytes - 1);
    if (compress_buffer(data, length, tight.data(), bytes - 1) >= 0) {
      std::abort();
    }
  }

  std::vector<uint8_t> message(kRoom);
  const int32_t expanded = expand_buffer(form.data(), message.data(), kRoom);
  if (expanded != static_cast<int32_t>(length) ||
      (length > 0 && std::memcmp(message.data(), data, length) != 0)) {
    std::abort();
  }
  return 0;
}
