// The lifecycle shared by the four network threads.
#include "state/network_thread.h"

#include <algorithm>
#include <new>

#include "platform/clock.h"
#include "tarn/tarn.h"

namespace tarn {

namespace {

thread_local const NetworkThread* tCurrent = nullptr;
std::atomic<StartFault> gStartFault{nullptr};

void RunNetworkThread(NetworkThread* t, NetworkThreadMain main) {
  tCurrent = t;
  main();
  t->running.store(0, std::memory_order_release);
}

}  // namespace

uint32_t StartNetworkThread(NetworkThread& t, NetworkThreadMain main) {
  t.stop.store(0, std::memory_order_relaxed);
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

void RequestStop(NetworkThread& t) { t.stop.store(1, std::memory_order_release); }

bool StopRequested(const NetworkThread& t) { return t.stop.load(std::memory_order_acquire) != 0; }

bool IsRunning(const NetworkThread& t) { return t.running.load(std::memory_order_acquire) != 0; }

void JoinNetworkThread(NetworkThread& t) {
  while (IsRunning(t)) SleepMs(kWaitStepMs);
  if (t.thread.joinable()) t.thread.join();
}

void StopNetworkThread(NetworkThread& t) {
  RequestStop(t);
  JoinNetworkThread(t);
}

bool OnNetworkThread(const NetworkThread& t) { return tCurrent == &t; }

void WaitForNextPass(const NetworkThread& t, uint32_t passMs) {
  if (passMs <= kWaitStepMs) {
    SleepMs(passMs);
    return;
  }
  // Measured on the clock: where the system's timer is coarse, a hundred
  // sleeps of 10 ms last half as long again as a second.
  const uint32_t start = NowMs();
  for (;;) {
    if (StopRequested(t)) return;
    const uint32_t slept = NowMs() - start;
    if (slept >= passMs) return;
    SleepMs(std::min(kWaitStepMs, passMs - slept));
  }
}

void SetStartFaultForTesting(StartFault fault) {
  gStartFault.store(fault, std::memory_order_release);
}

}  // namespace tarn
