// Table-driven CRC-32/MPEG-2, one table lookup per byte.
#include "transport/check_value.h"

#include <array>

namespace tarn {
namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7u;

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t k = 0; k < 256; ++k) {
    uint32_t c = k << 24;
    for (int bit = 0; bit < 8; ++bit) c = (c & 0x80000000u) != 0 ? (c << 1) ^ kPolynomial : c << 1;
    table[k] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t UpdateCrc32Mpeg2(uint32_t crc, const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ kTable[(crc >> 24) ^ data[i]];
  return crc;
}

uint32_t CopyUpdateCrc32Mpeg2(uint32_t crc, uint8_t* destination, const uint8_t* source, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t x = source[i];
    destination[i] = x;
    crc = (crc << 8) ^ kTable[(crc >> 24) ^ x];
  }
  return crc;
}

uint32_t Crc32Mpeg2(const uint8_t* data, size_t n) {
  return UpdateCrc32Mpeg2(kCrc32Mpeg2Initial, data, n);
}

uint32_t CopyWithCrc32Mpeg2(uint8_t* destination, const uint8_t* source, size_t n) {
  return CopyUpdateCrc32Mpeg2(kCrc32Mpeg2Initial, destination, source, n);
}

}  // namespace tarn
