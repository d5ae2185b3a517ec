/*
 * Checks the CRC-32/MPEG-2 functions against a known value and against a bitwise reference, over
 * random data from a fixed seed so that each run sees the same bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/test_peer.h"
#include "transport/check_value.h"

namespace tarn {
namespace {

TEST(CheckValue, GivesStandardCheckOfDigits) {
  const char* digits = "123456789";
  EXPECT_EQ(Crc32Mpeg2(reinterpret_cast<const uint8_t*>(digits), 9), 0x0376E6E7u);
  EXPECT_EQ(Crc32Mpeg2(nullptr, 0), 0xFFFFFFFFu);
}

TEST(CheckValue, CopyingFormAgreesWithBitwiseReference) {
  std::mt19937 random(7);
  for (size_t n : {size_t{1}, size_t{31}, size_t{32}, size_t{33}, size_t{1000}, size_t{65536}}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> data(n);
    for (uint8_t& b : data) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> copy(n, 0);
    const uint32_t expected = test::ReferenceCheckValue(data.data(), n);
    EXPECT_EQ(CopyWithCrc32Mpeg2(copy.data(), data.data(), n), expected);
    EXPECT_EQ(copy, data);
    EXPECT_EQ(Crc32Mpeg2(data.data(), n), expected);
    // Splitting at n / 2 checks that a sum can resume from an earlier result; for n = 1 the first
    // part is empty.
    EXPECT_EQ(UpdateCrc32Mpeg2(Crc32Mpeg2(data.data(), n / 2), data.data() + n / 2, n - n / 2),
              expected);
  }
}

}  // namespace
}  // namespace tarn
