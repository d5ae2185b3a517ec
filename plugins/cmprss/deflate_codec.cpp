// Raw deflate (no wrapper, 32 KiB window) through zlib, one stream per call:
// the plug-in keeps no state between messages.
#include "deflate_codec.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#define ZLIB_CONST
#include <zlib.h>

namespace tarn::cmprss {
namespace {

// Negative window bits select raw deflate: the form carries no header and no
// trailer, and its final block marks its end. The expander always takes the
// largest window, 32 KiB, so it reads every form.
constexpr int kRawWindowBits = -15;
constexpr int kSmallestWindowBits = 9;
constexpr int kLargestWindowBits = 15;

// The compressor's window need not exceed the message: a window that holds the
// whole message finds every match that the 32 KiB window finds. Sizing the
// state to the message (window, hash chains, symbol buffer) keeps setting up
// a stream cheap, which dominates the time for game-sized messages.
int WindowBitsFor(uint32_t inputLength) {
  int bits = kSmallestWindowBits;
  while (bits < kLargestWindowBits && (uint32_t{1} << bits) < inputLength) {
    ++bits;
  }
  return bits;
}

// Results travel as i32; bits of the largest form must fit.
constexpr uint32_t kMaxResult = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());

}  // namespace

int32_t Compress(const uint8_t* input, uint32_t inputLength, uint8_t* output,
                 uint32_t outputRoom, int level) {
  if (level < 0 || level > 9 || output == nullptr || (input == nullptr && inputLength != 0)) {
    return kErrArgument;
  }
  // A memory level of window bits - 6 gives a symbol buffer as large as the
  // window, so a message that the window holds goes out as one block.
  const int windowBits = WindowBitsFor(inputLength);
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, -windowBits, windowBits - 6,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return kErrMemory;
  }
  stream.next_in = input;
  stream.avail_in = inputLength;
  stream.next_out = output;
  // A form longer than the receiver reads could never be expanded.
  stream.avail_out = std::min(outputRoom, kMaxCompressedBytes);
  int rc = deflate(&stream, Z_FINISH);
  const auto produced = static_cast<uint32_t>(stream.total_out);
  if (rc == Z_OK && stream.avail_out == 0) {
    // zlib stops as soon as the room is full, also when the form fits it
    // exactly; a second call into a spare byte tells the two cases apart: a
    // finished form writes nothing more.
    uint8_t spare = 0;
    stream.next_out = &spare;
    stream.avail_out = 1;
    rc = deflate(&stream, Z_FINISH);
    if (stream.total_out != produced) {
      rc = Z_BUF_ERROR;
    }
  }
  deflateEnd(&stream);
  switch (rc) {
    case Z_STREAM_END:
      return static_cast<int32_t>(produced * 8u);
    case Z_OK:          // more output pending: the room is used up
    case Z_BUF_ERROR:   // no room at all
      return kErrNoRoom;
    default:
      return kErrArgument;
  }
}

int32_t Expand(const uint8_t* input, uint32_t inputRoom, uint8_t* output, uint32_t outputRoom) {
  if (input == nullptr || output == nullptr) {
    return kErrArgument;
  }
  z_stream stream{};
  if (inflateInit2(&stream, kRawWindowBits) != Z_OK) {
    return kErrMemory;
  }
  stream.next_in = input;
  stream.avail_in = std::min(inputRoom, kMaxCompressedBytes);
  stream.next_out = output;
  stream.avail_out = std::min(outputRoom, kMaxResult);
  // Z_FINISH: the whole message in one call, and no sliding window is kept.
  const int rc = inflate(&stream, Z_FINISH);
  const auto produced = static_cast<uint32_t>(stream.total_out);
  const uInt outputLeft = stream.avail_out;
  inflateEnd(&stream);
  switch (rc) {
    case Z_STREAM_END:
      return static_cast<int32_t>(produced);
    case Z_OK:
    case Z_BUF_ERROR:
      // Stopped before the final block ended: either the output room ran out
      // or the input did. Neither yields a message.
      return outputLeft == 0 ? kErrNoRoom : kErrTruncated;
    case Z_MEM_ERROR:
      return kErrMemory;
    default:
      return kErrCorrupt;
  }
}

}  // namespace tarn::cmprss
