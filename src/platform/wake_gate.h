// Ringing a waiting thread only while it waits, so that a burst of queued
// messages costs one wake-up and a busy thread none.
#pragma once

#include <atomic>

#include "platform/waker.h"

namespace tarn {

// The waiting flag between one waiting thread and any number of threads
// that queue work for it. The thread raises the flag and then looks for
// queued work one last time; a queuing thread publishes its work and then
// looks at the flag. The sequentially consistent fences between each side's
// store and its load make sure that at least one of the two sees the other:
// either the thread finds the work and does not wait, or the queuing thread
// finds the flag raised and rings.
class WakeGate {
 public:
  // The waiting thread, before its last look for queued work.
  void BeginWait() {
    waiting_.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }

  // The waiting thread, once its wait is over (or its last look found work).
  void EndWait() { waiting_.store(false, std::memory_order_relaxed); }

  // A queuing thread, after it published its work: true for exactly one
  // caller while the thread waits, and that caller rings.
  bool TakeWaiter() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return waiting_.load(std::memory_order_relaxed) &&
           waiting_.exchange(false, std::memory_order_relaxed);
  }

 private:
  std::atomic<bool> waiting_{false};
};

// A queuing thread, after it published its work.
inline void NotifyQueued(WakeGate& gate, const Waker& waker) {
  if (gate.TakeWaiter()) RingWaker(waker);
}

// The waiting thread: waits as WaitForSocketOrWaker does unless hasWork(),
// asked after the gate is raised, finds queued work; then it returns at once
// with rung set, and with socketReadable and sendWritable set for sockets it
// did not look at.
template <typename HasWork>
WaitResult WaitForWork(SocketHandle socket, const Waker& waker, WakeGate& gate,
                       uint32_t timeoutMs, HasWork&& hasWork, SocketHandle sendSocket = kNoSocket) {
  gate.BeginWait();
  WaitResult result;
  if (hasWork()) {
    result.rung = true;
    result.socketReadable = socket != kNoSocket;
    result.sendWritable = sendSocket != kNoSocket;
  } else {
    result = WaitForSocketOrWaker(socket, waker, timeoutMs, sendSocket);
  }
  gate.EndWait();
  return result;
}

}  // namespace tarn
