// Dotted decimal text of IPv4 addresses.
#include "platform/ipv4_text.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/byte_order.h"

namespace tarn {
namespace {

// Formats addresses built with MakeAddress and compares the text, from the shortest form to the
// longest.
TEST(FormatAddress, GivesDottedDecimalMostSignificantFirst) {
  struct Case {
    uint32_t address;
    const char* text;
  };
  const Case cases[] = {
      {MakeAddress(10, 1, 2, 3), "10.1.2.3"},
      {MakeAddress(0, 0, 0, 0), "0.0.0.0"},
      {MakeAddress(255, 255, 255, 255), "255.255.255.255"},
      {MakeAddress(192, 168, 100, 7), "192.168.100.7"},
  };
  for (const Case& c : cases) {
    char text[16];
    // Without this fill, a leftover zero could hide a missing terminator.
    std::memset(text, 'x', sizeof text);
    FormatAddress(c.address, text);
    EXPECT_STREQ(text, c.text);
  }
}

}  // namespace
}  // namespace tarn
