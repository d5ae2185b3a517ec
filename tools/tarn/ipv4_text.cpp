// Dotted IPv4 text.
#include "ipv4_text.h"

namespace tarn::tool {

bool ParseIpv4(const std::string& text, uint32_t* address) {
  uint32_t value = 0;
  size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && (at >= text.size() || text[at++] != '.')) return false;
    const size_t start = at;
    uint32_t number = 0;
    // At most three digits are taken, so a fourth, as in 1234, fails the next dot or end check.
    while (at < text.size() && at - start < 3 && text[at] >= '0' && text[at] <= '9') {
      number = number * 10 + static_cast<uint32_t>(text[at++] - '0');
    }
    if (at == start || number > 255) return false;
    value = (value << 8) | number;
  }
  if (at != text.size()) return false;
  *address = value;
  return true;
}

std::string FormatIpv4(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFFu) + "." +
         std::to_string((address >> 8) & 0xFFu) + "." + std::to_string(address & 0xFFu);
}

}  // namespace tarn::tool
