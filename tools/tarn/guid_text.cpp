// Identifier and text helpers of the tool.
#include "guid_text.h"

#include <cstdio>
#include <random>

namespace tarn::tool {

// Converts 16-byte identifiers to and from hex text, fills random ones, and makes raw bytes
// printable. ParseGuid and FormatGuid both put the first digit pair in byte 0, so formatted text
// parses back to the same bytes. FieldText finds a field's length and leaves the choice of text or
// hex to Printable.
const uint8_t kToolApplication[16] = {0x74, 0x61, 0x72, 0x6E, 0x2D, 0x74, 0x6F, 0x6F,
                                      0x6C, 0x2D, 0x61, 0x70, 0x70, 0x2D, 0x30, 0x31};

bool ParseGuid(const std::string& text, uint8_t out[16]) {
  uint32_t digits = 0;
  uint8_t bytes[16] = {};
  for (char c : text) {
    if (c == '-' || c == '{' || c == '}') continue;
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    // Refusing a 33rd digit here keeps the write below inside bytes.
    if (v < 0 || digits >= 32) return false;
    // The first digit of a pair fills the high half: "7A" gives 0x70, then 0x7A.
    bytes[digits / 2] = static_cast<uint8_t>(bytes[digits / 2] | (digits % 2 == 0 ? v << 4 : v));
    ++digits;
  }
  if (digits != 32) return false;
  // Copied only after full success, so a refused text leaves out unchanged.
  for (int i = 0; i < 16; ++i) out[i] = bytes[i];
  return true;
}

std::string FormatGuid(const uint8_t guid[16]) {
  std::string out;
  char two[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(two, sizeof two, "%02x", guid[i]);
    out += two;
  }
  return out;
}

void RandomGuid(uint8_t out[16]) {
  std::random_device source;
  for (int i = 0; i < 16; i += 4) {
    const uint32_t v = source();
    for (int k = 0; k < 4; ++k) out[i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
}

std::string Printable(const uint8_t* bytes, uint32_t size) {
  bool text = true;
  // Empty input stays text and gives an empty string, not "0x".
  for (uint32_t i = 0; i < size && text; ++i) text = bytes[i] >= 0x20 && bytes[i] < 0x7F;
  if (text) return std::string(reinterpret_cast<const char*>(bytes), size);
  std::string out = "0x";
  char two[3];
  for (uint32_t i = 0; i < size; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

std::string FieldText(const void* field, uint32_t width) {
  const auto* p = static_cast<const uint8_t*>(field);
  uint32_t n = 0;
  while (n < width && p[n] != 0) ++n;
  return Printable(p, n);
}

}  // namespace tarn::tool
