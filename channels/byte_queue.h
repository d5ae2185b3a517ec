// Bytes of records appended at the back and taken from the front, the
// records' sizes kept by the caller: one buffer for many small messages
// instead of one allocation each. Its storage is reused while it holds
// something and given back, beyond what it may keep, once it empties.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnch {

class ByteQueue {
 public:
  // keepBytes: the storage kept once empty (0: all of it is given back).
  explicit ByteQueue(size_t keepBytes = 0) : keepBytes_(keepBytes) {}

  size_t Size() const { return bytes_.size() - head_; }
  void Append(std::span<const uint8_t> data) {
    const size_t need = bytes_.size() + data.size();
    if (need > bytes_.capacity()) bytes_.reserve(std::max({need, 2 * bytes_.capacity(), kLeastBytes}));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
  }
  // The first n bytes (n at most Size()).
  std::span<const uint8_t> Front(size_t n) const { return {bytes_.data() + head_, n}; }
  void PopFront(size_t n) {
    head_ += n;
    if (head_ == bytes_.size()) {
      head_ = 0;
      if (bytes_.capacity() > keepBytes_) {
        std::vector<uint8_t>().swap(bytes_);
      } else {
        bytes_.clear();
      }
    } else if (head_ >= kLeastBytes && head_ >= bytes_.size() / 2) {
      // A queue that never empties moves its rest to the front now and
      // then, so that what was taken does not pile up.
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }

 private:
  static constexpr size_t kLeastBytes = 2048;
  std::vector<uint8_t> bytes_;
  size_t head_ = 0;
  size_t keepBytes_;
};

}  // namespace tarnch
