// The lines of a long-running command on standard output, written by a
// thread of their own through a bounded buffer, so that a slow or stopped
// reader of the output never holds up the command's work (tarn host's echo):
// a line that does not fit is counted, and a line of its own says how many
// were not shown, where they would have been.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

namespace tarn::tool {

class PrintQueue {
 public:
  // noteLabel opens the queue's own line: "[host] 12 lines not shown ...".
  explicit PrintQueue(std::string noteLabel, size_t capacityBytes = kDefaultCapacity);
  // Finish(kFinishBound) unless it was called.
  ~PrintQueue();
  PrintQueue(const PrintQueue&) = delete;
  PrintQueue& operator=(const PrintQueue&) = delete;

  // Queues the line and its line end, or counts it when the buffer holds no
  // room for it. Never waits for the output; any thread.
  void Print(const std::string& line);

  // Writes what is queued and stops the writer, waiting at most bound for a
  // reader that is slow; what the reader has not taken by then is lost with
  // the process. Lines printed later are dropped.
  void Finish(std::chrono::milliseconds bound = kFinishBound);

  static constexpr size_t kDefaultCapacity = 64 * 1024;
  static constexpr std::chrono::milliseconds kFinishBound{1000};

 private:
  struct Shared;
  // The writer keeps its own reference: a writer still waiting for the
  // reader after Finish's bound outlives this object.
  std::shared_ptr<Shared> shared_;
  std::thread writer_;
};

}  // namespace tarn::tool
