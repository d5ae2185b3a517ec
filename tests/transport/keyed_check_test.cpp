// The keyed check: SipHash-2-4 against its published vectors, and the check
// word cut from it.
#include "transport/keyed_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tarn {
namespace {

// The published key 00 01 .. 0f, read as two little-endian words.
constexpr CheckKey kVectorKey{0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull};

TEST(KeyedCheck, MatchesPublishedSipHashVectors) {
  // The message of length n is the bytes 00 01 .. n-1; the outputs are the
  // published 64-bit values, read little-endian. Lengths 0 to 8 cross the
  // first word's boundary; 15 is the worked example.
  struct Case {
    size_t length;
    uint64_t hash;
  };
  const Case cases[] = {
      {0, 0x726FDB47DD0E0E31ull}, {1, 0x74F839C593DC67FDull}, {2, 0x0D6C8009D9A94F5Aull},
      {3, 0x85676696D7FB7E2Dull}, {4, 0xCF2794E0277187B7ull}, {5, 0x18765564CD99A68Dull},
      {6, 0xCBC9466E58FEE3CEull}, {7, 0xAB0200F58B01D137ull}, {8, 0x93F5F5799A932462ull},
      {15, 0xA129CA6149BE45E5ull},
  };
  std::vector<uint8_t> message(64);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i);
  for (const Case& c : cases) {
    EXPECT_EQ(SipHash24(kVectorKey, message.data(), c.length), c.hash) << c.length;
    EXPECT_EQ(KeyedCheck(kVectorKey, message.data(), c.length),
              static_cast<uint32_t>(c.hash) ^ static_cast<uint32_t>(c.hash >> 32))
        << c.length;
  }
}

TEST(KeyedCheck, CopyingFormAgreesWithTheHashOfTheCopy) {
  std::vector<uint8_t> source(1100);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 31u + 7u);
  for (size_t inPlace : {size_t{0}, size_t{32}}) {
    for (size_t n : {size_t{0}, size_t{7}, size_t{32}, size_t{33}, size_t{39}, size_t{40}, size_t{1027}}) {
      if (n < inPlace) continue;
      SCOPED_TRACE(testing::Message() << "in place " << inPlace << " length " << n);
      // The bytes in place differ from the source's: they are what is hashed.
      std::vector<uint8_t> destination(n + 1, 0xEE);
      for (size_t i = 0; i < inPlace; ++i) destination[i] = static_cast<uint8_t>(i);
      std::vector<uint8_t> expected(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(n));
      for (size_t i = 0; i < inPlace; ++i) expected[i] = static_cast<uint8_t>(i);
      EXPECT_EQ(CopyWithSipHash24(kVectorKey, destination.data(), inPlace, source.data(), n),
                SipHash24(kVectorKey, expected.data(), n));
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), destination.begin()));
      EXPECT_EQ(destination[n], 0xEE) << "wrote beyond the copy";
    }
  }
}

TEST(KeyedCheck, DependsOnEveryKeyWordAndTheLength) {
  const uint8_t body[40] = {1, 2, 3};
  const uint32_t check = KeyedCheck(kVectorKey, body, sizeof body);
  EXPECT_NE(KeyedCheck(CheckKey{kVectorKey.k0 ^ 1, kVectorKey.k1}, body, sizeof body), check);
  EXPECT_NE(KeyedCheck(CheckKey{kVectorKey.k0, kVectorKey.k1 ^ (1ull << 63)}, body, sizeof body),
            check);
  // Trailing zero bytes are no padding: a longer body is another message.
  EXPECT_NE(KeyedCheck(kVectorKey, body, sizeof body - 1), check);
}

}  // namespace
}  // namespace tarn
