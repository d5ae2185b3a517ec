// Reading an address filter file: text lines a.b.c.d/n, one range each.
#pragma once

#include <cstdint>
#include <cstdio>

#include "transport/filter_entry.h"

namespace tarn {

// The characters that one read of a filter file takes at most; a longer line
// is handled as several pieces.
inline constexpr uint32_t kFilterLineChars = 255;

// Reads one piece of a line as the format "%d.%d.%d.%d/%d" would: white space
// and a sign may precede each number, each dot and the slash follow the
// number before them at once, and whatever follows the fifth number is
// ignored. Accepts the piece when a, b, c and d lie in 0..255 and n in
// 1..256, all taken as unsigned (a negative number, or one too large for a
// 32-bit int, is out of range). On success sets *entry and returns true.
bool ParseFilterLine(const char* text, FilterEntry* entry);

// Reads the entries of an open filter file: every piece of at least 9
// characters that ParseFilterLine accepts, until the end of the file, a read
// error or kFilterTableSize entries. Then sorts them by base and merges
// ranges that overlap or touch, so that out[0 .. *outCount - 1] are sorted,
// disjoint and not adjacent, and every address that a line lists is covered.
// A range that would run past 255.255.255.255 ends there, so base + count - 1
// never wraps. out must have room for kFilterTableSize entries.
void ReadFilterStream(std::FILE* file, FilterEntry* out, uint32_t* outCount);

// Opens path in text mode and reads it with ReadFilterStream. Returns
// TARN_OK, or TARN_ERR_FILTER_FILE when the file cannot be opened (or path is
// null); then out
// and *outCount are left as they were.
uint32_t LoadFilterFile(const char* path, FilterEntry* out, uint32_t* outCount);

}  // namespace tarn
