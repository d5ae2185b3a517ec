// One network thread's lifecycle, the same for the EnumThread, the
// JoinThread, the ClientThread and the ServerThread: its start, its stop
// request, its running flag, its end, and its wait for the next pass. Also
// the rule that at most one of them uses the receive socket at a time, as a
// role sees it.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace tarn {

// The step in which the application thread waits for a network thread (for
// its end, or for its answer to a request), and in which a network thread
// takes a pass interval longer than one step.
inline constexpr uint32_t kWaitStepMs = 10;

// Ends whatever other network thread runs, returning once it has ended:
// TARN_OK, or a refusal that the role returns as it stands. The api owns the
// rule and hands it to the role, which calls it after its own tests and
// before it starts its thread.
using StopOtherThreads = uint32_t (*)();

struct NetworkThread {
  // 1 from the start until the thread's last act, which clears it with
  // release: whoever sees 0 (acquire) sees everything the thread wrote.
  std::atomic<uint32_t> running{0};
  // The stop request: set with release, tested by the thread (acquire) once
  // per pass and during the wait for its next pass.
  std::atomic<uint32_t> stop{0};
  std::thread thread;
};

using NetworkThreadMain = void (*)();

// Clears the stop request, marks the thread running and runs main on a new
// thread; running is cleared once main returns. TARN_OK, or
// TARN_ERR_OUT_OF_MEMORY with nothing running when the thread cannot be
// started, whatever the reason. The thread of an earlier start must have
// been joined.
uint32_t StartNetworkThread(NetworkThread& t, NetworkThreadMain main);

void RequestStop(NetworkThread& t);
bool StopRequested(const NetworkThread& t);
bool IsRunning(const NetworkThread& t);

// Waits in steps of kWaitStepMs until the thread has ended, then joins it.
// Returns at once when no thread was started. Never on the thread itself.
void JoinNetworkThread(NetworkThread& t);

// RequestStop, then JoinNetworkThread.
void StopNetworkThread(NetworkThread& t);

// True on the thread that t started.
bool OnNetworkThread(const NetworkThread& t);

// The one place where a network thread waits for its next pass. An interval
// of one wait step or less is one sleep; a longer one is taken in wait steps
// measured on the millisecond clock and ends early at a stop request.
void WaitForNextPass(const NetworkThread& t, uint32_t passMs);

// Internal test hook: while set, every start asks fault first, and a start
// for which it returns true fails as a thread start that throws does. The
// product never sets it; nullptr removes it.
using StartFault = bool (*)(const NetworkThread& t);
void SetStartFaultForTesting(StartFault fault);

}  // namespace tarn
