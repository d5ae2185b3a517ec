// The print queue's buffer and its writer thread.
#include "print_queue.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

#include "platform/standard_output.h"

namespace tarn::tool {

// Printers append to `queued` under the lock; the writer takes it whole and
// writes it outside the lock, so a printer waits at most for a swap.
struct PrintQueue::Shared {
  std::string noteLabel;
  size_t capacity = 0;
  std::mutex lock;
  std::condition_variable changed;
  std::string queued;
  uint64_t notShown = 0;  // lines dropped since the writer last took the buffer
  bool stopping = false;
  bool stopped = false;  // the writer has written everything and ended
};

PrintQueue::PrintQueue(std::string noteLabel, size_t capacityBytes) : shared_(std::make_shared<Shared>()) {
  shared_->noteLabel = std::move(noteLabel);
  shared_->capacity = capacityBytes;
  shared_->queued.reserve(capacityBytes);
  writer_ = std::thread([shared = shared_] {
    std::string taken;
    taken.reserve(shared->capacity);
    std::unique_lock<std::mutex> hold(shared->lock);
    for (;;) {
      shared->changed.wait(hold, [&] { return !shared->queued.empty() || shared->notShown != 0 || shared->stopping; });
      if (shared->queued.empty() && shared->notShown == 0) break;
      taken.swap(shared->queued);
      const uint64_t notShown = shared->notShown;
      shared->notShown = 0;
      hold.unlock();
      // The lines not shown came after every line taken, and before any
      // line queued from now on.
      if (notShown != 0) {
        taken += shared->noteLabel + std::to_string(notShown) + (notShown == 1 ? " line" : " lines") +
                 " not shown: standard output was not read fast enough\n";
      }
      WriteStandardOutput(taken.data(), taken.size());
      taken.clear();
      hold.lock();
    }
    shared->stopped = true;
    shared->changed.notify_all();
  });
}

PrintQueue::~PrintQueue() { Finish(); }

void PrintQueue::Print(const std::string& line) {
  std::lock_guard<std::mutex> hold(shared_->lock);
  if (shared_->stopping) return;
  if (shared_->queued.size() + line.size() + 1 > shared_->capacity) {
    ++shared_->notShown;
  } else {
    shared_->queued += line;
    shared_->queued += '\n';
  }
  shared_->changed.notify_all();
}

void PrintQueue::Finish(std::chrono::milliseconds bound) {
  if (!writer_.joinable()) return;
  std::unique_lock<std::mutex> hold(shared_->lock);
  shared_->stopping = true;
  shared_->changed.notify_all();
  const bool written = shared_->changed.wait_for(hold, bound, [&] { return shared_->stopped; });
  hold.unlock();
  if (written) {
    writer_.join();
  } else {
    writer_.detach();
  }
}

}  // namespace tarn::tool
