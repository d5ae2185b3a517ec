// Conversions between host and network byte order, and little-endian access
// to byte buffers. No system header: the order is known at compile time.
#pragma once

#include <bit>
#include <cstdint>

namespace tarn {

constexpr uint32_t ByteSwap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
constexpr uint16_t ByteSwap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

constexpr uint32_t HostToNet32(uint32_t v) {
  return std::endian::native == std::endian::little ? ByteSwap32(v) : v;
}
constexpr uint32_t NetToHost32(uint32_t v) { return HostToNet32(v); }
constexpr uint16_t HostToNet16(uint16_t v) {
  return std::endian::native == std::endian::little ? ByteSwap16(v) : v;
}
constexpr uint16_t NetToHost16(uint16_t v) { return HostToNet16(v); }

// a.b.c.d as an address in network byte order.
constexpr uint32_t MakeAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return HostToNet32((uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d);
}

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace tarn
