// The keyed check of frames between two peers that have proven themselves
// to each other: SipHash-2-4 of the body under their 128-bit key, its two
// 32-bit halves xored into one check word. It takes the place of the
// CRC-32 in the same 32 bits, so the frames keep their sizes and layouts;
// only a holder of the key can make a body that passes it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn {

// The key as SipHash reads it: k0 from its first 8 bytes, k1 from the next
// 8, each little-endian.
struct CheckKey {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
};

uint64_t SipHash24(const CheckKey& key, const uint8_t* data, size_t n);

// SipHash-2-4 of the n bytes at destination once source has been copied
// behind the first inPlace of them, in one pass: the first inPlace bytes
// are there already (a received frame's restored low bits) and inPlace is
// a whole number of 8-byte words. The ranges must not overlap.
uint64_t CopyWithSipHash24(const CheckKey& key, uint8_t* destination, size_t inPlace,
                           const uint8_t* source, size_t n);

// The 32-bit check word: the low half of SipHash-2-4 xored with its high
// half, so that every bit of the hash counts.
inline uint32_t CutToCheckWord(uint64_t h) {
  return static_cast<uint32_t>(h) ^ static_cast<uint32_t>(h >> 32);
}
inline uint32_t KeyedCheck(const CheckKey& key, const uint8_t* data, size_t n) {
  return CutToCheckWord(SipHash24(key, data, n));
}

}  // namespace tarn
