// Dotted decimal text of an IPv4 address.
#include "platform/ipv4_text.h"

#include "platform/byte_order.h"

namespace tarn {

namespace {

void AppendNumber(char*& out, uint32_t value) {
  if (value >= 100) *out++ = static_cast<char>('0' + value / 100);
  // Testing the whole value keeps an inner zero: 105 gives 1, then 10 % 10 = 0, then 5, while 7
  // gives one digit.
  if (value >= 10) *out++ = static_cast<char>('0' + value / 10 % 10);
  *out++ = static_cast<char>('0' + value % 10);
}

}  // namespace

void FormatAddress(uint32_t address, char (&out)[kIpv4TextSize]) {
  // In host order the first part is the top byte, so shift 24 prints it first.
  const uint32_t host = NetToHost32(address);
  char* p = out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    AppendNumber(p, (host >> shift) & 0xFFu);
    if (shift != 0) *p++ = '.';
  }
  *p = '\0';
}

}  // namespace tarn
