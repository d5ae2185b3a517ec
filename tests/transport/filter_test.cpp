/*
 * Checks which addresses a sorted table of ranges catches at its edges, how many entries are kept,
 * and that a lookup running beside a replacement is not answered from a mixture of two tables.
 * Tables are written in host byte order, where neighbouring addresses are neighbouring integers,
 * while lookups take network byte order. InstallFilter and ClearFilter act on one table shared by
 * the process, so the fixture empties it after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/byte_order.h"
#include "transport/filter.h"

namespace tarn {
namespace {

uint32_t Base(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}

class FilterTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearFilter(); }
};

TEST_F(FilterTest, EmptyTableFiltersNothing) {
  ClearFilter();
  EXPECT_FALSE(IsFiltered(MakeAddress(0, 0, 0, 0)));
  EXPECT_FALSE(IsFiltered(MakeAddress(10, 0, 0, 5)));
}

TEST_F(FilterTest, FindsAddressesInSortedRanges) {
  const FilterEntry table[] = {
      {Base(0, 0, 0, 0), 1},        {Base(10, 0, 0, 5), 1},    {Base(10, 0, 0, 200), 100},
      {Base(192, 168, 1, 0), 256},  {Base(200, 1, 1, 1), 1},   {Base(255, 255, 255, 0), 256},
  };
  InstallFilter(table, 6);
  struct Case {
    uint32_t address;
    bool filtered;
  };
  const Case cases[] = {
      {MakeAddress(0, 0, 0, 0), true},         {MakeAddress(0, 0, 0, 1), false},
      {MakeAddress(10, 0, 0, 4), false},       {MakeAddress(10, 0, 0, 5), true},
      {MakeAddress(10, 0, 0, 6), false},       {MakeAddress(10, 0, 0, 199), false},
      {MakeAddress(10, 0, 0, 200), true},      {MakeAddress(10, 0, 1, 43), true},
      {MakeAddress(10, 0, 1, 44), false},      {MakeAddress(192, 168, 0, 255), false},
      {MakeAddress(192, 168, 1, 0), true},     {MakeAddress(192, 168, 1, 255), true},
      {MakeAddress(192, 168, 2, 0), false},    {MakeAddress(200, 1, 1, 1), true},
      {MakeAddress(200, 1, 1, 2), false},      {MakeAddress(255, 255, 254, 255), false},
      {MakeAddress(255, 255, 255, 255), true}, {MakeAddress(127, 0, 0, 1), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsFiltered(c.address), c.filtered) << std::hex << NetToHost32(c.address);
  }
}

TEST_F(FilterTest, SearchBelowTheFirstEntryEnds) {
  const FilterEntry table[] = {{Base(50, 0, 0, 0), 1}};
  InstallFilter(table, 1);
  EXPECT_FALSE(IsFiltered(MakeAddress(1, 2, 3, 4)));
  EXPECT_FALSE(IsFiltered(MakeAddress(60, 0, 0, 0)));
}

TEST_F(FilterTest, RangeRunningPastTheTopEndsAtTheLastAddress) {
  const FilterEntry table[] = {{Base(1, 0, 0, 0), 1}, {Base(255, 255, 255, 200), 256}};
  InstallFilter(table, 2);
  EXPECT_TRUE(IsFiltered(MakeAddress(255, 255, 255, 200)));
  EXPECT_TRUE(IsFiltered(MakeAddress(255, 255, 255, 255)));
  EXPECT_FALSE(IsFiltered(MakeAddress(255, 255, 255, 199)));
  EXPECT_FALSE(IsFiltered(MakeAddress(0, 0, 0, 10)));
}

TEST_F(FilterTest, FullTableIsSearchedAndExcessIsCut) {
  std::vector<FilterEntry> table;
  // Each entry covers two addresses and leaves a gap of two, so offsets 0 and 1 of every four
  // match while 2 and 3 do not.
  for (uint32_t i = 0; i < 1100; ++i) table.push_back({Base(10, 0, 0, 0) + i * 4, 2});
  InstallFilter(table.data(), static_cast<uint32_t>(table.size()));
  EXPECT_TRUE(IsFiltered(HostToNet32(Base(10, 0, 0, 0))));
  EXPECT_TRUE(IsFiltered(HostToNet32(Base(10, 0, 0, 0) + 1023 * 4 + 1)));
  EXPECT_FALSE(IsFiltered(HostToNet32(Base(10, 0, 0, 0) + 1023 * 4 + 2)));
  EXPECT_FALSE(IsFiltered(HostToNet32(Base(10, 0, 0, 0) + 1024 * 4)));
  EXPECT_FALSE(IsFiltered(HostToNet32(Base(10, 0, 0, 0) + 513 * 4 + 3)));
}

TEST_F(FilterTest, LookupDuringReplacementSeesAWholeTable) {
  // Both tables filter `always` and neither filters `never`; table A also
  // needs all of its 1024 entries to be found whole.
  const uint32_t always = Base(100, 0, 0, 1);
  std::vector<FilterEntry> a;
  for (uint32_t i = 0; i < 1024; ++i) a.push_back({Base(20, 0, 0, 0) + i * 16, 1});
  a[1023] = {always, 1};
  std::vector<FilterEntry> b = {{Base(50, 0, 0, 0), 1}, {always, 1}};
  const uint32_t never = Base(100, 0, 0, 2);

  InstallFilter(a.data(), 1024);
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> wrong{0};
  std::thread reader([&] {
    while (!stop.load(std::memory_order_acquire)) {
      if (!IsFiltered(HostToNet32(always))) wrong.fetch_add(1);
      if (IsFiltered(HostToNet32(never))) wrong.fetch_add(1);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    if (i % 2 == 0) {
      InstallFilter(b.data(), 2);
    } else {
      InstallFilter(a.data(), 1024);
    }
  }
  stop.store(true, std::memory_order_release);
  reader.join();
  EXPECT_EQ(wrong.load(), 0u);
}

}  // namespace
}  // namespace tarn
