// The system's cryptographic random source, for values that a peer must not
// be able to guess from outside (the nonces of a hello).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarn {

// Fills n bytes at out from the system's cryptographic random source. False
// when the source fails or out cannot be written (null with n above 0);
// the bytes are then unspecified and must not be used.
bool FillRandom(uint8_t* out, size_t n);

// One 64-bit random value: ok false when the source failed.
struct RandomValue {
  bool ok = false;
  uint64_t value = 0;
};
inline RandomValue RandomU64() {
  uint8_t bytes[8];
  RandomValue random;
  if (!FillRandom(bytes, sizeof bytes)) return random;
  std::memcpy(&random.value, bytes, sizeof bytes);
  random.ok = true;
  return random;
}

}  // namespace tarn
