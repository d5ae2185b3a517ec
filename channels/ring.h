// A first-in, first-out ring of values that grows by doubling and gives its
// storage back once empty, so that an idle peer keeps only the ring's few
// words: what is in flight or waiting costs memory only while it is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace tarnch {

template <typename T>
class Ring {
 public:
  size_t Size() const { return count_; }
  bool Empty() const { return count_ == 0; }
  // The i-th value from the front (i below Size()).
  T& operator[](size_t i) { return slots_[(head_ + i) & (capacity_ - 1)]; }
  const T& operator[](size_t i) const { return slots_[(head_ + i) & (capacity_ - 1)]; }
  T& Front() { return (*this)[0]; }
  T& Back() { return (*this)[count_ - 1]; }

  void PushBack(T value) {
    if (count_ == capacity_) Grow();
    (*this)[count_++] = std::move(value);
  }
  // Grows the ring to n values, the new ones default (n at least Size()).
  void ResizeTo(size_t n) {
    while (capacity_ < n) Grow();
    while (count_ < n) (*this)[count_++] = T{};
  }
  void PopFront() {
    Front() = T{};
    head_ = (head_ + 1) & (capacity_ - 1);
    if (--count_ == 0) Clear();
  }
  void Clear() {
    slots_.reset();
    head_ = count_ = capacity_ = 0;
  }

 private:
  void Grow() {
    const uint32_t capacity = capacity_ == 0 ? 4 : capacity_ * 2;
    std::unique_ptr<T[]> slots(new T[capacity]);
    for (uint32_t i = 0; i < count_; ++i) slots[i] = std::move((*this)[i]);
    slots_ = std::move(slots);
    head_ = 0;
    capacity_ = capacity;
  }

  std::unique_ptr<T[]> slots_;
  uint32_t head_ = 0, count_ = 0, capacity_ = 0;  // capacity_: 0 or a power of two
};

}  // namespace tarnch
