/*
 * Checks how passwords in fixed 64-byte fields are measured, compared and copied. A password ends
 * at its first zero byte or, when it has none, at the end of the field. Make builds such fields
 * with chosen junk behind the zero byte, so a function that reads too far gives a wrong answer.
 */
#include "protocol/password.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tarn {
namespace {

struct Field {
  uint8_t bytes[64];
};

// A field holding text, then a zero byte, then junk that must never count.
Field Make(const std::string& text, uint8_t junk = 0xCC) {
  Field f;
  std::memset(f.bytes, junk, sizeof f.bytes);
  // "abc" becomes 3 text bytes, a zero byte and 60 bytes of junk; a text of 64 bytes fills the
  // field and gets no zero byte.
  std::memcpy(f.bytes, text.data(), text.size() < 64 ? text.size() : 64);
  if (text.size() < 64) f.bytes[text.size()] = 0;
  return f;
}

TEST(Password, LengthStopsAtTheFirstZeroOrTheEndOfTheField) {
  EXPECT_EQ(PasswordLength(Make("").bytes), 0u);
  EXPECT_TRUE(PasswordIsEmpty(Make("").bytes));
  EXPECT_EQ(PasswordLength(Make("abc").bytes), 3u);
  EXPECT_FALSE(PasswordIsEmpty(Make("abc").bytes));
  EXPECT_EQ(PasswordLength(Make(std::string(63, 'p')).bytes), 63u);
  EXPECT_EQ(PasswordLength(Make(std::string(64, 'p')).bytes), 64u);
}

TEST(Password, ComparesOnlyThePasswordBytes) {
  struct Case {
    std::string a, b;
    uint8_t junkA, junkB;
    bool equal;
  } const cases[] = {
      {"abc", "abc", 0x11, 0x22, true},  // junk after the zero byte does not count
      {"abc", "abd", 0, 0, false},
      {"abc", "abcd", 0, 0, false},
      {"", "", 0x11, 0x22, true},
      {"", "a", 0, 0, false},
      {std::string(64, 'x'), std::string(64, 'x'), 0, 0, true},
      {std::string(64, 'x'), std::string(63, 'x'), 0, 0, false},
      {std::string(63, 'x') + "y", std::string(64, 'x'), 0, 0, false},
  };
  for (const Case& c : cases) {
    const Field a = Make(c.a, c.junkA);
    const Field b = Make(c.b, c.junkB);
    EXPECT_EQ(PasswordsEqual(a.bytes, b.bytes), c.equal) << c.a << " / " << c.b;
    // Compared the other way round too, since the shorter password may be on either side.
    EXPECT_EQ(PasswordsEqual(b.bytes, a.bytes), c.equal) << c.b << " / " << c.a;
  }
}

TEST(Password, RequestCopyEndsWithTheZeroByteAndZeroesTheRest) {
  const Field src = Make("abc", 0xCC);
  uint8_t dst[66];
  // Two bytes longer than the field: dst[64] must keep its 0xEE, and the zeros checked below must
  // have been written by the copy.
  std::memset(dst, 0xEE, sizeof dst);
  CopyPasswordForRequest(dst, src.bytes);
  const uint8_t expectedStart[4] = {'a', 'b', 'c', 0};
  EXPECT_EQ(std::memcmp(dst, expectedStart, 4), 0);
  for (int i = 4; i < 64; ++i) ASSERT_EQ(dst[i], 0) << i;
  EXPECT_EQ(dst[64], 0xEE) << "wrote past the field";

  const Field full = Make(std::string(64, 'q'));
  CopyPasswordForRequest(dst, full.bytes);
  EXPECT_EQ(std::memcmp(dst, full.bytes, 64), 0);
  EXPECT_EQ(dst[64], 0xEE);
}

}  // namespace
}  // namespace tarn
