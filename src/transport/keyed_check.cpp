// SipHash-2-4: two compression rounds per 8-byte word, four finalisation
// rounds, over the message read as little-endian words.
#include "transport/keyed_check.h"

#include <cstring>

#include "platform/byte_order.h"

namespace tarn {
namespace {

// b must stay between 1 and 63: at 0 the right shift would be by 64, which is undefined for a
// 64-bit value.
inline uint64_t Rotate(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  uint64_t v0, v1, v2, v3;

  void Round() {
    v0 += v1;
    v1 = Rotate(v1, 13);
    v1 ^= v0;
    v0 = Rotate(v0, 32);
    v2 += v3;
    v3 = Rotate(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = Rotate(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = Rotate(v1, 17);
    v1 ^= v2;
    v2 = Rotate(v2, 32);
  }

  // Each word enters v3 before the two rounds and v0 after them, so the order of these lines is
  // part of the hash value.
  void Absorb(uint64_t m) {
    v3 ^= m;
    Round();
    Round();
    v0 ^= m;
  }
};

SipState Start(const CheckKey& key) {
  return SipState{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull,
                  key.k0 ^ 0x6c7967656e657261ull, key.k1 ^ 0x7465646279746573ull};
}

// The last word (the bytes after the whole words, and the length's low byte
// on top) and the finalisation.
uint64_t Finish(SipState& s, const uint8_t* tail, size_t n) {
  uint64_t last = uint64_t{static_cast<uint8_t>(n)} << 56;
  // With n = 13 the five tail bytes fill bits 0 to 39 and the top byte is 13; with n a multiple of
  // 8 tail is not read, and the word holds only the length.
  for (size_t i = 0; i < (n & 7); ++i) last |= uint64_t{tail[i]} << (8 * i);
  s.Absorb(last);
  s.v2 ^= 0xFF;
  s.Round();
  s.Round();
  s.Round();
  s.Round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

uint64_t SipHash24(const CheckKey& key, const uint8_t* data, size_t n) {
  SipState s = Start(key);
  const size_t whole = n & ~size_t{7};
  for (size_t i = 0; i < whole; i += 8) s.Absorb(LoadU64(data + i));
  return Finish(s, data + whole, n);
}

uint64_t CopyWithSipHash24(const CheckKey& key, uint8_t* destination, size_t inPlace,
                           const uint8_t* source, size_t n) {
  SipState s = Start(key);
  const size_t whole = n & ~size_t{7};
  size_t i = 0;
  // Both pointers are indexed by the same i, so the first inPlace bytes of source are skipped, not
  // read. With inPlace = 32 and n = 45, words 0 to 24 come from destination, word 32 from source,
  // and bytes 40 to 44 are left for the tail copy.
  for (; i < inPlace && i < whole; i += 8) s.Absorb(LoadU64(destination + i));
  for (; i < whole; i += 8) {
    std::memcpy(destination + i, source + i, 8);
    s.Absorb(LoadU64(source + i));
  }
  // Must precede Finish, which reads the tail from destination.
  if (whole < n) std::memcpy(destination + whole, source + whole, n - whole);
  return Finish(s, destination + whole, n);
}

}  // namespace tarn
