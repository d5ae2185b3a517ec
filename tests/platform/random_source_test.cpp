// The system's cryptographic random source.
#include "platform/random_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace tarn {
namespace {

TEST(RandomSource, DrawsValuesThatDifferFromEachOther) {
  std::set<uint64_t> seen;
  for (int i = 0; i < 64; ++i) {
    const RandomValue random = RandomU64();
    ASSERT_TRUE(random.ok);
    seen.insert(random.value);
  }
  // 64 draws of 64 bits: a repeat would mean a broken source, not bad luck.
  EXPECT_EQ(seen.size(), 64u);
}

TEST(RandomSource, FillsEveryByteOfLongAndOddRequests) {
  // Longer than one system request may give, and not a whole number of
  // words: every byte is written, including the last.
  for (size_t n : {size_t{1}, size_t{7}, size_t{300}, size_t{1027}}) {
    uint8_t a[1100];
    uint8_t b[1100];
    std::memset(a, 0, sizeof a);
    std::memset(b, 0xFF, sizeof b);
    b[n - 1] = 0x5A;
    ASSERT_TRUE(FillRandom(a, n));
    ASSERT_TRUE(FillRandom(b, n));
    // Seven bytes and more: equal draws would mean a broken source.
    if (n >= 7) {
      EXPECT_NE(std::memcmp(a, b, n), 0) << n;
    }
    EXPECT_EQ(a[n], 0) << "wrote beyond " << n;
    EXPECT_EQ(b[n], 0xFF) << "wrote beyond " << n;
  }
}

TEST(RandomSource, ReportsAFailureInsteadOfGivingBytes) {
  EXPECT_FALSE(FillRandom(nullptr, 8));
  EXPECT_TRUE(FillRandom(nullptr, 0));
}

}  // namespace
}  // namespace tarn
