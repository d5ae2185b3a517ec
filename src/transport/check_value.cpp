// Table-driven CRC-32/MPEG-2, one table lookup per byte. Sixteen bytes at a
// time go through sixteen 256-entry tables derived from the standard one
// (slicing by 16), so that the lookups of a block do not wait on each other.
#include "transport/check_value.h"

#include <array>
#include <cstring>

namespace tarn {
namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7u;

using Tables = std::array<std::array<uint32_t, 256>, 16>;

constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t k = 0; k < 256; ++k) {
    uint32_t c = k << 24;
    for (int bit = 0; bit < 8; ++bit) c = (c & 0x80000000u) != 0 ? (c << 1) ^ kPolynomial : c << 1;
    t[0][k] = c;
  }
  // t[j][k]: the effect of byte k followed by j zero bytes.
  for (size_t j = 1; j < 16; ++j) {
    for (uint32_t k = 0; k < 256; ++k) t[j][k] = (t[j - 1][k] << 8) ^ t[0][t[j - 1][k] >> 24];
  }
  return t;
}

constexpr Tables kTables = MakeTables();

inline uint32_t Byte(uint32_t crc, uint8_t x) { return (crc << 8) ^ kTables[0][(crc >> 24) ^ x]; }

constexpr size_t kBlock = 16;

inline uint32_t Block(uint32_t crc, const uint8_t* p) {
  crc ^= (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  uint32_t a = kTables[15][crc >> 24] ^ kTables[14][(crc >> 16) & 0xFFu] ^
               kTables[13][(crc >> 8) & 0xFFu] ^ kTables[12][crc & 0xFFu];
  uint32_t b = kTables[11][p[4]] ^ kTables[10][p[5]] ^ kTables[9][p[6]] ^ kTables[8][p[7]];
  uint32_t c = kTables[7][p[8]] ^ kTables[6][p[9]] ^ kTables[5][p[10]] ^ kTables[4][p[11]];
  uint32_t d = kTables[3][p[12]] ^ kTables[2][p[13]] ^ kTables[1][p[14]] ^ kTables[0][p[15]];
  return a ^ b ^ c ^ d;
}

}  // namespace

uint32_t UpdateCrc32Mpeg2(uint32_t crc, const uint8_t* data, size_t n) {
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) crc = Block(crc, data + i);
  for (; i < n; ++i) crc = Byte(crc, data[i]);
  return crc;
}

uint32_t CopyUpdateCrc32Mpeg2(uint32_t crc, uint8_t* destination, const uint8_t* source, size_t n) {
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    uint8_t block[kBlock];
    std::memcpy(block, source + i, kBlock);
    std::memcpy(destination + i, block, kBlock);
    crc = Block(crc, block);
  }
  for (; i < n; ++i) {
    uint8_t x = source[i];
    destination[i] = x;
    crc = Byte(crc, x);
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
