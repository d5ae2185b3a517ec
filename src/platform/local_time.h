// The local time as text, in the fixed-width form of the C library's asctime:
// "Www Mmm dd hh:mm:ss yyyy\n". Thread-safe.
#pragma once

#include <cstddef>

namespace tarn {

constexpr std::size_t kLocalTimeTextSize = 26;  // 24 characters, newline, zero byte

// Writes the current local time; when the time cannot be converted, a line
// that holds only the newline.
void LocalTimeText(char (&out)[kLocalTimeTextSize]);

}  // namespace tarn
