// How the blocks of LibraryState are kept: storage that is never destroyed,
// and the reset of a block to its initial value without a list of its fields.
#pragma once

#include <memory>
#include <mutex>

namespace tarn {

// Storage whose object is built at load and never destroyed. A process may
// end (return from main, exit()) while a network thread still runs and
// without tarn_Close: no static destructor may then end the process through
// a joinable std::thread, or tear down a lock, a ring or a table that the
// running thread still uses.
template <typename T>
union NeverDestroyed {
  NeverDestroyed() : value() {}
  ~NeverDestroyed() {}
  T value;
};

// Returns a block to the value that a new one has, every member included
// (atomics, rings, the record of its network thread), by building it anew in
// its place. Only while no other thread uses the block, and with its network
// thread joined. A block's locks live outside it (see LockOutside), so
// that no reset re-creates a lock.
template <typename Block>
void ResetInPlace(Block& block) {
  std::destroy_at(&block);
  std::construct_at(&block);
}

// The lock of an Owner block, kept outside it so that a reset of the block
// leaves it as it is; one per Owner, built at first use and never destroyed.
template <typename Owner>
std::mutex& LockOutside() {
  static NeverDestroyed<std::mutex> lock;
  return lock.value;
}

}  // namespace tarn
