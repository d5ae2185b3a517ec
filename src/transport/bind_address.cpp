// Reading and checking TARN_BIND.
#include "transport/bind_address.h"

#include <string>

#include "platform/byte_order.h"
#include "platform/environment.h"
#include "platform/socket.h"

namespace tarn {

// Parses in one pass from left to right and writes the address only on success, so a rejected text
// leaves the caller's value as it was.
bool ParseIpv4Address(const char* text, uint32_t* address) {
  if (text == nullptr) return false;
  uint32_t host = 0;
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *p++ != '.') return false;
    uint32_t value = 0;
    int digits = 0;
    // Three digits keep value at 999 or less; a fourth fails the dot or end check.
    while (*p >= '0' && *p <= '9' && digits < 3) {
      value = value * 10 + static_cast<uint32_t>(*p++ - '0');
      ++digits;
    }
    if (digits == 0 || value > 255) return false;
    host = (host << 8) | value;
  }
  if (*p != '\0') return false;
  *address = HostToNet32(host);
  return true;
}

bool BindAddressFromEnvironment(uint32_t* address) {
  std::string text;
  if (!ReadEnvironmentVariable(kBindVariable, &text) || text.empty()) {
    *address = kAnyAddress;
    return true;
  }
  return ParseIpv4Address(text.c_str(), address);
}

}  // namespace tarn
