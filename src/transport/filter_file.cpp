// Reading an address filter file into a sorted table of disjoint ranges.
#include "transport/filter_file.h"

#include <algorithm>
#include <cstring>

#include "platform/regular_file.h"
#include "tarn/tarn.h"

namespace tarn {
namespace {

// Any magnitude above this is out of range for every field; saturating there
// keeps a long run of digits from overflowing while it is read.
constexpr uint32_t kMagnitudeCap = 0x80000000u;

constexpr uint64_t kAddressSpace = uint64_t{1} << 32;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one "%d" at *cursor: white space, an optional sign, at least one
// digit. Sets *inRange when the number, taken as unsigned, is at most limit;
// a negative number other than -0 is not. Returns false when no number is
// there, as the formatted input would stop.
bool ReadNumber(const char** cursor, uint32_t limit, uint32_t* value, bool* inRange) {
  const char* p = *cursor;
  while (IsSpace(*p)) {
    ++p;
  }
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (!IsDigit(*p)) {
    return false;
  }
  uint32_t magnitude = 0;
  while (IsDigit(*p)) {
    const uint64_t next = uint64_t{magnitude} * 10u + static_cast<uint64_t>(*p - '0');
    magnitude = static_cast<uint32_t>(std::min<uint64_t>(next, kMagnitudeCap));
    ++p;
  }
  *cursor = p;
  *value = magnitude;
  *inRange = magnitude <= limit && !(negative && magnitude != 0);
  return true;
}

// Merges sorted entries in place, overlapping or touching ranges into one
// and ranges past the top of the address space cut there; returns the count.
uint32_t MergeSorted(FilterEntry* entries, uint32_t count) {
  uint32_t kept = 0;
  uint64_t keptEnd = 0;  // one past the last address of entries[kept - 1]
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t base = entries[i].base;
    const uint64_t end = std::min(base + entries[i].count, kAddressSpace);
    if (kept > 0 && base <= keptEnd) {
      keptEnd = std::max(keptEnd, end);
      entries[kept - 1].count = static_cast<uint32_t>(keptEnd - entries[kept - 1].base);
    } else {
      entries[kept] = FilterEntry{entries[i].base, static_cast<uint32_t>(end - base)};
      keptEnd = end;
      ++kept;
    }
  }
  return kept;
}

}  // namespace

FilterLine ReadFilterLine(const char* text, FilterEntry* entry) {
  static constexpr char kSeparators[] = {'.', '.', '.', '/'};
  uint32_t numbers[5] = {};
  bool allInRange = true;
  const char* cursor = text;
  while (IsSpace(*cursor)) ++cursor;
  if (*cursor == '\0') return FilterLine::kBlank;
  for (uint32_t i = 0; i < 5; ++i) {
    if (i > 0) {
      if (*cursor != kSeparators[i - 1]) {
        return i == 4 ? FilterLine::kBareAddress : FilterLine::kNoEntry;
      }
      ++cursor;
    }
    bool inRange = false;
    if (!ReadNumber(&cursor, i < 4 ? 255u : 256u, &numbers[i], &inRange)) {
      return FilterLine::kNoEntry;
    }
    allInRange = allInRange && inRange;
  }
  if (!allInRange || numbers[4] == 0) {
    return FilterLine::kOutOfRange;
  }
  entry->base = numbers[0] << 24 | numbers[1] << 16 | numbers[2] << 8 | numbers[3];
  entry->count = numbers[4];
  return FilterLine::kEntry;
}

FilterFileReport ReadFilterStream(std::FILE* file, FilterEntry* out, uint32_t* outCount) {
  FilterFileReport report;
  uint32_t count = 0;
  while (count < kFilterTableSize) {
    char line[kFilterLineChars + 1];
    std::memset(line, 0, sizeof line);
    // fgets gives nullptr at the end of the file and on a read error; after
    // an error the piece is not trusted and reading stops either way.
    if (std::fgets(line, static_cast<int>(sizeof line), file) == nullptr || std::ferror(file)) {
      break;
    }
    // The shortest entry, 1.2.3.4/5, has 9 characters: a shorter piece is
    // read only to say why it is skipped.
    const FilterLine kind = ReadFilterLine(line, &out[count]);
    if (kind == FilterLine::kEntry && std::strlen(line) >= 9) {
      ++count;
    } else if (kind == FilterLine::kBareAddress) {
      ++report.bareAddresses;
    } else if (kind == FilterLine::kOutOfRange) {
      ++report.outOfRange;
    } else if (kind != FilterLine::kBlank) {
      ++report.noEntry;
    }
  }
  report.entries = count;
  report.full = count == kFilterTableSize;
  std::sort(out, out + count,
            [](const FilterEntry& x, const FilterEntry& y) { return x.base < y.base; });
  *outCount = MergeSorted(out, count);
  return report;
}

uint32_t LoadFilterFile(const char* path, FilterEntry* out, uint32_t* outCount) {
  std::FILE* file = OpenRegularFile(path);
  if (file == nullptr) {
    return TARN_ERR_FILTER_FILE;
  }
  ReadFilterStream(file, out, outCount);
  std::fclose(file);
  return TARN_OK;
}

}  // namespace tarn
