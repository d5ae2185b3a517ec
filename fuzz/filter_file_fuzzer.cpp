// The filter file reader on arbitrary file contents: the table it gives is
// sorted, disjoint, never wraps past the last address, and covers the first
// and last address of every entry that the file lists; and the line grammar agrees with the formatted input's
// "%d.%d.%d.%d/%d" wherever that has defined behaviour.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "transport/filter_file.h"

namespace {

// sscanf's %d is undefined for a number too large for an int: compare only
// lines whose runs of digits are short.
bool HasLongNumber(const char* text) {
  size_t run = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    run = std::isdigit(static_cast<unsigned char>(*p)) ? run + 1 : 0;
    if (run >= 10) {
      return true;
    }
  }
  return false;
}

void CheckLineGrammar(const uint8_t* data, size_t size) {
  char line[tarn::kFilterLineChars + 1] = {};
  std::memcpy(line, data, size < tarn::kFilterLineChars ? size : tarn::kFilterLineChars);
  if (HasLongNumber(line)) {
    return;
  }
  int v[5] = {};
  const bool scanned = std::sscanf(line, "%d.%d.%d.%d/%d", &v[0], &v[1], &v[2], &v[3], &v[4]) == 5;
  const auto u = [&](int i) { return static_cast<uint32_t>(v[i]); };
  const bool expected = scanned && u(0) <= 255 && u(1) <= 255 && u(2) <= 255 && u(3) <= 255 &&
                        u(4) >= 1 && u(4) <= 256;
  tarn::FilterEntry entry{};
  const bool accepted = tarn::ParseFilterLine(line, &entry);
  if (accepted != expected) {
    std::abort();
  }
  if (accepted && (entry.base != (u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3)) ||
                   entry.count != u(4))) {
    std::abort();
  }
}

// The entries of the file as the reader should find them: pieces that end at
// a newline or after 255 characters, the first 1024 that parse.
std::vector<tarn::FilterEntry> ListedEntries(const uint8_t* data, size_t size) {
  std::vector<tarn::FilterEntry> listed;
  size_t at = 0;
  while (at < size && listed.size() < tarn::kFilterTableSize) {
    char piece[tarn::kFilterLineChars + 1] = {};
    size_t n = 0;
    while (at < size && n < tarn::kFilterLineChars) {
      piece[n++] = static_cast<char>(data[at]);
      if (data[at++] == '\n') {
        break;
      }
    }
    tarn::FilterEntry entry{};
    if (std::strlen(piece) >= 9 && tarn::ParseFilterLine(piece, &entry)) {
      listed.push_back(entry);
    }
  }
  return listed;
}

bool Covered(const std::vector<tarn::FilterEntry>& table, uint32_t count, uint32_t address) {
  for (uint32_t i = 0; i < count; ++i) {
    if (address >= table[i].base && address - table[i].base < table[i].count) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckLineGrammar(data, size);
  if (size == 0) {
    return 0;
  }
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (file == nullptr) {
    return 0;
  }
  std::vector<tarn::FilterEntry> table(tarn::kFilterTableSize);
  uint32_t count = 0xFFFFFFFFu;
  const tarn::FilterFileReport report = tarn::ReadFilterStream(file, table.data(), &count);
  std::fclose(file);
  const std::vector<tarn::FilterEntry> listed = ListedEntries(data, size);
  // What the tool tells its user must be what was read.
  if (report.entries != listed.size() || report.full != (listed.size() == tarn::kFilterTableSize)) {
    std::abort();
  }

  if (count > tarn::kFilterTableSize) {
    std::abort();
  }
  uint64_t previousEnd = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t base = table[i].base;
    const uint64_t end = base + table[i].count;  // one past the last address
    if (table[i].count == 0 || end > (uint64_t{1} << 32) || (i > 0 && base <= previousEnd)) {
      std::abort();
    }
    previousEnd = end;
  }
  for (const tarn::FilterEntry& entry : listed) {
    const uint64_t last = std::min<uint64_t>(uint64_t{entry.base} + entry.count - 1, 0xFFFFFFFFu);
    if (!Covered(table, count, entry.base) ||
        !Covered(table, count, static_cast<uint32_t>(last))) {
      std::abort();
    }
  }
  return 0;
}
