// The lifecycle shared by the four network threads.
#include "state/network_thread.h"

#include <new>

#include "platform/clock.h"
#include "tarn/tarn.h"

namespace tarn {

namespace {

// Runs a network thread from start to join through its NetworkThread record, and times its passes.
// The starter raises running and the thread lowers it after main returns; a stop sets the request,
// wakes the thread, polls running and then joins.
thread_local const NetworkThread* tCurrent = nullptr;
std::atomic<StartFault> gStartFault{nullptr};

void RunNetworkThread(NetworkThread* t, NetworkThreadMain main) {
  tCurrent = t;
  const FineTimerWhileRunning fineTimer;
  main();
  // The fine timer is released after this store, so a 0 here does not mean that the thread has
  // returned; the join is still needed.
  t->running.store(0, std::memory_order_release);
}

}  // namespace

uint32_t StartNetworkThread(NetworkThread& t, NetworkThreadMain main, const Waker& waker) {
  t.stop.store(0, std::memory_order_relaxed);
  t.waker = waker;
  // Raised before the thread exists: set later, it could overwrite the 0 of a main that had
  // already returned, and the join would poll for ever.
  t.running.store(1, std::memory_order_release);
  // Whatever a start throws (std::system_error when the system refuses a
  // thread, std::bad_alloc for its state), nothing may be left counting as
  // running, or the next stop would wait for ever.
  try {
    const StartFault fault = gStartFault.load(std::memory_order_acquire);
    if (fault != nullptr && fault(t)) throw std::bad_alloc();
    t.thread = std::thread(RunNetworkThread, &t, main);
  } catch (...) {
    t.running.store(0, std::memory_order_relaxed);
    return TARN_ERR_OUT_OF_MEMORY;
  }
  return TARN_OK;
}

void RequestStop(NetworkThread& t) {
  t.stop.store(1, std::memory_order_release);
  WakeForQueuedWork(t);
}

void WakeForQueuedWork(NetworkThread& t) { NotifyQueued(t.gate, t.waker); }

bool StopRequested(const NetworkThread& t) { return t.stop.load(std::memory_order_acquire) != 0; }

bool IsRunning(const NetworkThread& t) { return t.running.load(std::memory_order_acquire) != 0; }

void JoinNetworkThread(NetworkThread& t) {
  while (IsRunning(t)) SleepMs(kWaitStepMs);
  // Not joinable when no thread was started or its start failed.
  if (t.thread.joinable()) t.thread.join();
}

void StopNetworkThread(NetworkThread& t) {
  RequestStop(t);
  JoinNetworkThread(t);
}

bool OnNetworkThread(const NetworkThread& t) { return tCurrent == &t; }

bool TakeDuePass(PassSchedule& s, uint32_t now, uint32_t passMs) {
  if (static_cast<int32_t>(now - s.due) < 0) return false;
  s.due += passMs;
  // With due 100 and passMs 50, a call at 120 makes the next pass due at 150; a call at 170 finds
  // 150 already past and sets 220.
  if (static_cast<int32_t>(now - s.due) >= 0) s.due = now + passMs;
  return true;
}

uint32_t MsUntilDue(const PassSchedule& s, uint32_t now) {
  const int32_t left = static_cast<int32_t>(s.due - now);
  return left > 0 ? static_cast<uint32_t>(left) : 0;
}

FineTimerWhileRunning::FineTimerWhileRunning() { BeginFineTimer(); }
FineTimerWhileRunning::~FineTimerWhileRunning() { EndFineTimer(); }

void SetStartFaultForTesting(StartFault fault) {
  gStartFault.store(fault, std::memory_order_release);
}

}  // namespace tarn
