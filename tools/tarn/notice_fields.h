// Reading the library's notices (tag 0): a little-endian u16 type and u16
// length, then u32 fields; and the PlayerId text the tool prints.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tarn::tool {

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The notice's type; 0 for a buffer too short to hold one.
inline uint16_t NoticeType(const uint8_t* buffer, uint32_t size) { return size >= 4 ? Le16(buffer) : 0; }

// A PlayerId or tag as 0x and eight hexadecimal digits.
inline std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

}  // namespace tarn::tool
