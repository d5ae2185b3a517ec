// Raw deflate compression and expansion behind the plug-in's entry points.
#pragma once

#include <cstdint>

namespace tarn::cmprss {

// The level the plug-in ships with. On messages of game size (up to a few
// KiB) every level finds the same matches and gives the same form, so the
// fastest one wins; on 16 KiB of entity state level 3 and up save about 7%
// more for 1.4 to 3 times the time (bench/cmprss_bench.cpp). The host
// compresses every message to every client on its network thread.
inline constexpr int kCompressionLevel = 1;

// The receiver gives the decoder at most this many bytes of input, so no
// compressed form may be longer.
inline constexpr uint32_t kMaxCompressedBytes = 65536;

// Negative results of Compress and Expand.
inline constexpr int32_t kErrArgument = -1;   // a null pointer, or a level out of 0..9
inline constexpr int32_t kErrNoRoom = -2;     // the result does not fit the output room
inline constexpr int32_t kErrCorrupt = -3;    // the input is no valid compressed form
inline constexpr int32_t kErrTruncated = -4;  // the form does not end within its input
inline constexpr int32_t kErrMemory = -5;     // the codec could not allocate its state

// Compresses at the given zlib level; the result in bits (a multiple of 8) or
// a negative error. The form fits min(outputRoom, kMaxCompressedBytes).
int32_t Compress(const uint8_t* input, uint32_t inputLength, uint8_t* output,
                 uint32_t outputRoom, int level);

// Expands a form whose bytes lie within the inputRoom bytes at input; the
// message length in bytes or a negative error. The decoder may read all
// inputRoom bytes; no more than min(inputRoom, kMaxCompressedBytes) are read.
int32_t Expand(const uint8_t* input, uint32_t inputRoom, uint8_t* output, uint32_t outputRoom);

}  // namespace tarn::cmprss
