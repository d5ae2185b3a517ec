// The lifecycle shared by every thread the library starts.
#include "threads/library_thread.h"

#include <new>

#include "platform/clock.h"
#include "tarn/tarn.h"

namespace tarn {

namespace {

thread_local const LibraryThread* tCurrent = nullptr;
std::atomic<StartFault> gStartFault{nullptr};

// Where the system's timer is coarse, asks for the finest one from its
// construction to its destruction.
class FineTimerWhileRunning {
 public:
  explicit FineTimerWhileRunning(ThreadTimer timer) : fine_(timer == ThreadTimer::kFine) {
    if (fine_) BeginFineTimer();
  }
  ~FineTimerWhileRunning() {
    if (fine_) EndFineTimer();
  }
  FineTimerWhileRunning(const FineTimerWhileRunning&) = delete;
  FineTimerWhileRunning& operator=(const FineTimerWhileRunning&) = delete;

 private:
  bool fine_;
};

void RunLibraryThread(LibraryThread* t, ThreadMain main, ThreadTimer timer) {
  tCurrent = t;
  const FineTimerWhileRunning fineTimer(timer);
  main();
  t->running.store(0, std::memory_order_release);
}

}  // namespace

uint32_t StartLibraryThread(LibraryThread& t, ThreadMain main, const Waker& waker, ThreadTimer timer) {
  t.stop.store(0, std::memory_order_relaxed);
  t.waker = waker;
  t.running.store(1, std::memory_order_release);
  // Whatever a start throws (std::system_error when the system refuses a
  // thread, std::bad_alloc for its state), nothing may be left counting as
  // running, or the next stop would wait for ever.
  try {
    const StartFault fault = gStartFault.load(std::memory_order_acquire);
    if (fault != nullptr && fault(t)) throw std::bad_alloc();
    t.thread = std::thread(RunLibraryThread, &t, main, timer);
  } catch (...) {
    t.running.store(0, std::memory_order_relaxed);
    return TARN_ERR_OUT_OF_MEMORY;
  }
  return TARN_OK;
}

void RequestStop(LibraryThread& t) {
  t.stop.store(1, std::memory_order_release);
  WakeForQueuedWork(t);
}

void WakeForQueuedWork(LibraryThread& t) { NotifyQueued(t.gate, t.waker); }

bool StopRequested(const LibraryThread& t) { return t.stop.load(std::memory_order_acquire) != 0; }

bool IsRunning(const LibraryThread& t) { return t.running.load(std::memory_order_acquire) != 0; }

void JoinLibraryThread(LibraryThread& t) {
  while (IsRunning(t)) SleepMs(kWaitStepMs);
  if (t.thread.joinable()) t.thread.join();
}

void StopLibraryThread(LibraryThread& t) {
  RequestStop(t);
  JoinLibraryThread(t);
}

bool OnLibraryThread(const LibraryThread& t) { return tCurrent == &t; }

void SetStartFaultForTesting(StartFault fault) {
  gStartFault.store(fault, std::memory_order_release);
}

}  // namespace tarn
