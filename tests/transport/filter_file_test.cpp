// Reading address filter files: the line grammar, the reading in pieces, the
// entry limit, and the sorted, merged result.
#include "transport/filter_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tarn/tarn.h"

namespace tarn {

// GoogleTest needs this to compare single entries and, through the comparison of std::vector,
// whole tables.
bool operator==(const FilterEntry& x, const FilterEntry& y) {
  return x.base == y.base && x.count == y.count;
}

void PrintTo(const FilterEntry& e, std::ostream* os) {
  *os << (e.base >> 24) << '.' << (e.base >> 16 & 255) << '.' << (e.base >> 8 & 255) << '.'
      << (e.base & 255) << '/' << e.count;
}

namespace {

// The first number lands in the highest byte, so the order of the values is the order of the
// addresses, and adding to a base steps through addresses: Address(10, 0, 0, 255) + 1 is 10.0.1.0.
constexpr uint32_t Address(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

struct LineCase {
  const char* text;
  // Empty when the line must be refused.
  std::optional<FilterEntry> entry;
};

TEST(FilterLine, ReadsFiveNumbersAsTheFormattedInputDoes) {
  // Address numbers run from 0 to 255 and the count from 1 to 256, so "-0" passes as 0. In the
  // last rows 4294967297 is 2^32 + 1 and would wrap to an acceptable 1, as would -4294967295.
  const LineCase cases[] = {
      {"192.168.1.0/256\n", FilterEntry{Address(192, 168, 1, 0), 256}},
      {"10.0.0.5/1\n", FilterEntry{Address(10, 0, 0, 5), 1}},
      {"10.0.0.200/100\n", FilterEntry{Address(10, 0, 0, 200), 100}},
      {"1.2.3.4/5", FilterEntry{Address(1, 2, 3, 4), 5}},
      {"0.0.0.0/1\n", FilterEntry{0, 1}},
      {"255.255.255.255/256\n", FilterEntry{0xFFFFFFFFu, 256}},
      // Whatever follows the fifth number is ignored.
      {"10.0.0.1/8 some text\n", FilterEntry{Address(10, 0, 0, 1), 8}},
      {"10.0.0.1/8.9.9\n", FilterEntry{Address(10, 0, 0, 1), 8}},
      {"10.0.0.1/8\r\n", FilterEntry{Address(10, 0, 0, 1), 8}},
      {"10.0.0.1/0008x\n", FilterEntry{Address(10, 0, 0, 1), 8}},
      // White space and a sign may precede each number.
      {"  +10.\t+0. 0.1/+8\n", FilterEntry{Address(10, 0, 0, 1), 8}},
      {"10.0.0.1/ 8\n", FilterEntry{Address(10, 0, 0, 1), 8}},
      {"-0.1.2.3/4\n", FilterEntry{Address(0, 1, 2, 3), 4}},
      // The dots and the slash must follow the number before them at once.
      {"10.0.0.1 / 8\n", std::nullopt},
      {"10.0.0.1 /8\n", std::nullopt},
      {"10 .0.0.1/8\n", std::nullopt},
      {"10.0.0.1\n", std::nullopt},
      {"10.0.0/8\n", std::nullopt},
      {"10.0.0.1/\n", std::nullopt},
      {"10.0.0.x/8\n", std::nullopt},
      {"+-10.0.0.1/8\n", std::nullopt},
      {"a10.0.0.1/8\n", std::nullopt},
      {"", std::nullopt},
      // Out of range, compared as unsigned.
      {"1.2.3.4/0\n", std::nullopt},
      {"1.2.3.4/257\n", std::nullopt},
      {"1.2.256.4/5\n", std::nullopt},
      {"256.1.1.1/1\n", std::nullopt},
      {"1.2.-3.4/5\n", std::nullopt},
      {"1.2.3.4/-5\n", std::nullopt},
      // Too large for an int: out of range, whatever a wrap would give.
      {"99999999999.1.1.1/1\n", std::nullopt},
      {"1.1.1.1/99999999999\n", std::nullopt},
      {"4294967297.0.0.1/1\n", std::nullopt},
      {"1.1.1.1/4294967297\n", std::nullopt},
      {"1.1.1.-4294967295/1\n", std::nullopt},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The fill pattern shows up in the comparison if an accepted line leaves a field unwritten.
    FilterEntry entry{0xAAAAAAAAu, 0xAAAAAAAAu};
    const bool accepted = ParseFilterLine(c.text, &entry);
    // Has to stop the test on a mismatch: a line accepted by mistake has no expected entry, and
    // *c.entry below would read an empty optional.
    ASSERT_EQ(accepted, c.entry.has_value());
    if (accepted) {
      EXPECT_EQ(entry, *c.entry);
    }
  }
}

// Gives each test a directory named after it and removes that directory afterwards.
class FilterFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("tarn_filter_") + info->name());
    // The directory name is the same in every run, so files left by an interrupted run are cleared
    // first.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Writes contents byte for byte and loads the file.
  std::vector<FilterEntry> Load(const std::string& contents) {
    // The running number gives each Load within one test a fresh file.
    const std::filesystem::path path = dir_ / ("f" + std::to_string(files_++) + ".txt");
    {
      // Binary mode keeps "\r\n" and "\n" as the case wrote them on every platform. The enclosing
      // block closes the file, and so flushes it, before it is loaded.
      std::ofstream file(path, std::ios::binary);
      file << contents;
    }
    // The table has room for the full limit, and both outputs start with a pattern, so an entry
    // that is counted but not written shows up in the comparison.
    std::vector<FilterEntry> table(kFilterTableSize, FilterEntry{0xAAAAAAAAu, 0xAAAAAAAAu});
    uint32_t count = 0xAAAAAAAAu;
    EXPECT_EQ(LoadFilterFile(path.string().c_str(), table.data(), &count), TARN_OK);
    EXPECT_LE(count, kFilterTableSize);
    table.resize(count);
    return table;
  }

  std::filesystem::path dir_;
  int files_ = 0;
};

struct FileCase {
  const char* name;
  std::string contents;
  std::vector<FilterEntry> table;
};

TEST_F(FilterFile, ReadsSortsAndMergesEntries) {
  const FileCase cases[] = {
      {"empty file", "", {}},
      {"no entry at all", "# hosts to drop\n\n1.2.3.4/0\nhello world\n", {}},
      {"last line without newline", "1.2.3.4/5", {{Address(1, 2, 3, 4), 5}}},
      {"short pieces skipped", "1.2.3.4\n1.2.3/4\n", {}},
      {"crlf line endings",
       "1.2.3.4/5\r\n6.7.8.9/10\r\n",
       {{Address(1, 2, 3, 4), 5}, {Address(6, 7, 8, 9), 10}}},
      {"sorted ascending",
       "200.1.1.1/1\n10.1.1.1/1\n",
       {{Address(10, 1, 1, 1), 1}, {Address(200, 1, 1, 1), 1}}},
      {"already sorted",
       "10.1.1.1/1\n200.1.1.1/1\n",
       {{Address(10, 1, 1, 1), 1}, {Address(200, 1, 1, 1), 1}}},
      {"sorted as unsigned",
       "128.0.0.0/1\n127.255.255.255/1\n",
       {{Address(127, 255, 255, 255), 2}}},
      {"gap of one address kept",
       "10.0.0.11/1\n10.0.0.0/10\n",
       {{Address(10, 0, 0, 0), 10}, {Address(10, 0, 0, 11), 1}}},
      {"overlapping merged", "10.0.0.50/100\n10.0.0.0/100\n", {{Address(10, 0, 0, 0), 150}}},
      {"contained merged", "10.0.0.5/1\n10.0.0.0/256\n", {{Address(10, 0, 0, 0), 256}}},
      {"adjacent merged", "10.0.1.0/256\n10.0.0.0/256\n", {{Address(10, 0, 0, 0), 512}}},
      {"equal bases merged", "1.1.1.1/3\n1.1.1.1/5\n", {{Address(1, 1, 1, 1), 5}}},
      {"chain merged past one entry",
       "10.0.0.0/200\n10.0.0.10/5\n10.0.0.199/10\n",
       {{Address(10, 0, 0, 0), 209}}},
      {"clamped at the top", "255.255.255.200/100\n", {{Address(255, 255, 255, 200), 56}}},
      {"last address alone", "255.255.255.255/256\n", {{0xFFFFFFFFu, 1}}},
      {"merged at the top",
       "255.255.255.0/256\n255.255.255.100/200\n",
       {{Address(255, 255, 255, 0), 256}}},
      {"long line read in pieces",
       std::string(255, 'x') + "1.2.3.4/5\n",
       {{Address(1, 2, 3, 4), 5}}},
      {"entry split across pieces", std::string(250, 'x') + "1.2.3.4/5\n", {}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(c.contents), c.table);
  }
}

TEST_F(FilterFile, KeepsTheFirst1024EntriesRead) {
  // Listed with descending bases, four apart so that none merge.
  std::string contents;
  for (uint32_t i = 0; i < 1100; ++i) {
    const uint32_t base = Address(10, 0, 0, 0) + (1099 - i) * 4;
    contents += "10.0." + std::to_string(base >> 8 & 255) + "." + std::to_string(base & 255) +
                "/1\n";
  }
  const std::vector<FilterEntry> table = Load(contents);
  ASSERT_EQ(table.size(), 1024u);
  for (uint32_t k = 0; k < 1024; ++k) {
    EXPECT_EQ(table[k], (FilterEntry{Address(10, 0, 0, 0) + (76 + k) * 4, 1}));
  }
}

TEST_F(FilterFile, CountsTheLimitBeforeMerging) {
  std::string contents;
  for (int i = 0; i < 1024; ++i) {
    contents += "1.1.1.1/1\n";
  }
  contents += "9.9.9.9/1\n";
  EXPECT_EQ(Load(contents), (std::vector<FilterEntry>{{Address(1, 1, 1, 1), 1}}));
}

// What the tool tells its user: how many ranges a file gave, and why each
// skipped line was skipped.
TEST_F(FilterFile, TheReportCountsEntriesAndSkippedLinesByReason) {
  const std::filesystem::path path = dir_ / "mixed.txt";
  std::ofstream(path, std::ios::binary) << "127.0.0.2\n10.0.0.1/8\n\n   \r\n# a comment\n"
                                           "1.2.3.4/0\n300.1.1.1/1\n10.0.0.1 /8\n1.2.3/4\nx\n5.6.7.8/2";
  std::FILE* file = std::fopen(path.string().c_str(), "r");
  ASSERT_NE(file, nullptr);
  std::vector<FilterEntry> table(kFilterTableSize);
  uint32_t count = 0;
  const FilterFileReport report = ReadFilterStream(file, table.data(), &count);
  std::fclose(file);
  EXPECT_EQ(report.entries, 2u);
  EXPECT_EQ(report.bareAddresses, 2u);  // 127.0.0.2, 10.0.0.1 /8
  EXPECT_EQ(report.outOfRange, 2u);
  EXPECT_EQ(report.noEntry, 3u);  // the comment, 1.2.3/4, x; blank lines are no skip
  EXPECT_EQ(report.Skipped(), 7u);
  EXPECT_FALSE(report.full);
  EXPECT_EQ(count, 2u);
}

TEST_F(FilterFile, ADirectoryOrADeviceIsNoFilterFile) {
  FilterEntry table[1] = {{1, 2}};
  uint32_t count = 1;
#ifdef _WIN32
  const char* device = "NUL";
#else
  const char* device = "/dev/null";
#endif
  for (const std::string& path : {dir_.string(), std::string(device)}) {
    EXPECT_EQ(LoadFilterFile(path.c_str(), table, &count), TARN_ERR_FILTER_FILE) << path;
  }
  EXPECT_EQ(count, 1u);
}

TEST_F(FilterFile, FileThatCannotBeOpenedLeavesTheOutputsAlone) {
  FilterEntry table[2] = {{1, 2}, {3, 4}};
  uint32_t count = 2;
  // The parent directory does not exist either, so opening fails on any platform. A null path
  // gives the same error.
  const std::string missing = (dir_ / "no such dir" / "filter.txt").string();
  EXPECT_EQ(LoadFilterFile(missing.c_str(), table, &count), TARN_ERR_FILTER_FILE);
  EXPECT_EQ(LoadFilterFile(nullptr, table, &count), TARN_ERR_FILTER_FILE);
  // Count and entries keep their values from before the call, so a caller's earlier filter
  // survives a failed load.
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(table[0], (FilterEntry{1, 2}));
  EXPECT_EQ(table[1], (FilterEntry{3, 4}));
}

}  // namespace
}  // namespace tarn
