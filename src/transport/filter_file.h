// Reading an address filter file: text lines a.b.c.d/n, one range each. The
// reading needs the standard library alone (the opening, a regular file of
// the platform layer), so that the tool reads a file as the library does to
// say what it held.
#pragma once

#include <cstdint>
#include <cstdio>

#include "transport/filter_entry.h"

namespace tarn {

// The characters that one read of a filter file takes at most; a longer line
// is handled as several pieces.
inline constexpr uint32_t kFilterLineChars = 255;

// What one piece of a line holds: an entry, nothing but white space, or why
// it is skipped.
enum class FilterLine : uint8_t {
  kEntry,
  kBlank,
  kBareAddress,  // four numbers without "/n" right after them (a.b.c.d, a.b.c.d /n)
  kOutOfRange,   // a.b.c.d/n with a number outside 0..255, or n outside 1..256
  kNoEntry,      // anything else: text, a comment, a shortened address
};

// Reads one piece of a line as the format "%d.%d.%d.%d/%d" would: white space
// and a sign may precede each number, each dot and the slash follow the
// number before them at once, and whatever follows the fifth number is
// ignored. An entry when a, b, c and d lie in 0..255 and n in 1..256, all
// taken as unsigned (a negative number, or one too large for a 32-bit int,
// is out of range); then *entry is set.
FilterLine ReadFilterLine(const char* text, FilterEntry* entry);
inline bool ParseFilterLine(const char* text, FilterEntry* entry) {
  return ReadFilterLine(text, entry) == FilterLine::kEntry;
}

// What a read of a filter file met: the entries it took and the pieces it
// skipped, by reason. Blank pieces are not counted as skipped.
struct FilterFileReport {
  uint32_t entries = 0;
  uint32_t bareAddresses = 0;
  uint32_t outOfRange = 0;
  uint32_t noEntry = 0;
  bool full = false;  // kFilterTableSize entries taken: the rest was not read

  uint32_t Skipped() const { return bareAddresses + outOfRange + noEntry; }
};

// Reads the entries of an open filter file: every piece of at least 9
// characters that ParseFilterLine accepts, until the end of the file, a read
// error or kFilterTableSize entries. Then sorts them by base and merges
// ranges that overlap or touch, so that out[0 .. *outCount - 1] are sorted,
// disjoint and not adjacent, and every address that a line lists is covered.
// A range that would run past 255.255.255.255 ends there, so base + count - 1
// never wraps. out must have room for kFilterTableSize entries. Returns what
// it met.
FilterFileReport ReadFilterStream(std::FILE* file, FilterEntry* out, uint32_t* outCount);

// Opens path, which must name a readable regular file, and reads it with
// ReadFilterStream. Returns TARN_OK, or TARN_ERR_FILTER_FILE when it is none
// (missing, unreadable, a directory, a device, a pipe, or path null); then out
// and *outCount are left as they were.
uint32_t LoadFilterFile(const char* path, FilterEntry* out, uint32_t* outCount);

}  // namespace tarn
