// One network thread's lifecycle, the same for the EnumThread, the
// JoinThread, the ClientThread and the ServerThread: its start, its stop
// request, its running flag, its end, its wait for work, and the clock that
// keeps its pass cadence. Also
// the rule that at most one of them uses the receive socket at a time, as a
// role sees it.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/socket.h"
#include "platform/wake_gate.h"
#include "platform/waker.h"

namespace tarn {

// The step in which the application thread waits for a network thread (for
// its end, or for its answer to a request).
inline constexpr uint32_t kWaitStepMs = 10;

// The longest single wait of a network thread, whatever its schedule says:
// a clock that stands still (the tests') or jumps cannot hold it for ever.
inline constexpr uint32_t kLongestWaitMs = 1000;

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
  // per wake-up and as the last look before it waits.
  std::atomic<uint32_t> stop{0};
  // Rung by whoever queues work for the thread (a message, a request, the
  // stop request) while the gate says the thread waits. The waker belongs
  // to the endpoints, which outlive every network thread; the start takes a
  // copy of its handle.
  Waker waker;
  WakeGate gate;
  std::thread thread;
};

using NetworkThreadMain = void (*)();

// Clears the stop request, marks the thread running and runs main on a new
// thread; running is cleared once main returns. TARN_OK, or
// TARN_ERR_OUT_OF_MEMORY with nothing running when the thread cannot be
// started, whatever the reason. The thread of an earlier start must have
// been joined. The thread waits on waker (none: it wakes for its socket and
// its time only).
uint32_t StartNetworkThread(NetworkThread& t, NetworkThreadMain main, const Waker& waker = Waker{});

// Sets the stop request and wakes the thread if it waits.
void RequestStop(NetworkThread& t);

// Whoever queued work for t, once it is published: wakes t if it waits. A
// burst of queued work costs one wake-up, and a busy thread none.
void WakeForQueuedWork(NetworkThread& t);
bool StopRequested(const NetworkThread& t);
bool IsRunning(const NetworkThread& t);

// Waits in steps of kWaitStepMs until the thread has ended, then joins it.
// Returns at once when no thread was started. Never on the thread itself.
void JoinNetworkThread(NetworkThread& t);

// RequestStop, then JoinNetworkThread.
void StopNetworkThread(NetworkThread& t);

// True on the thread that t started.
bool OnNetworkThread(const NetworkThread& t);

// The one place where a network thread waits: until a datagram waits on
// socket (kNoSocket: none to wait for), whoever queued work rang, the stop
// request is set, or timeoutMs (at most kLongestWaitMs) are over, whichever
// comes first. hasWork() is the thread's last look at its queues, asked
// after the gate is raised: true returns at once. A ring that comes while
// the thread is busy is seen by that last look, so nothing queued waits for
// the time to run out. Reports what WaitForWork reports.
template <typename HasWork>
WaitResult WaitForWorkOrDue(NetworkThread& t, SocketHandle socket, uint32_t timeoutMs, HasWork&& hasWork) {
  if (timeoutMs > kLongestWaitMs) timeoutMs = kLongestWaitMs;
  return WaitForWork(socket, t.waker, t.gate, timeoutMs, [&t, &hasWork] { return StopRequested(t) || hasWork(); });
}

// Whether the wake-up that wait reported needs a drain of the receive
// socket: not when only the waker rang (work queued by the application) and
// the last drain left nothing behind. A drain that stopped at its bound
// leaves datagrams waiting, and a failed or timed-out wait tells nothing.
inline bool WakeNeedsDrain(const WaitResult& wait, bool lastDrainFull) {
  return lastDrainFull || wait.socketReadable || !wait.rung;
}

// A pass cadence kept by the millisecond clock: one pass every passMs,
// however often the thread wakes between them for its socket or its queues.
struct PassSchedule {
  uint32_t due = 0;
};

// The first pass is due at now.
inline void StartPasses(PassSchedule& s, uint32_t now) { s.due = now; }

// True when a pass is due at now, and then the next one is due a pass
// interval later; a thread that fell a whole interval behind (a pass that
// took long, a clock that jumped) starts afresh from now rather than running
// the missed passes back to back. Readings compare by signed difference, so
// the schedule goes on across the clock's wrap.
bool TakeDuePass(PassSchedule& s, uint32_t now, uint32_t passMs);

// Milliseconds until the next pass is due; 0 when it is due.
uint32_t MsUntilDue(const PassSchedule& s, uint32_t now);

// A tick that runs once more than intervalMs have passed since the reading
// last (the host's idle tick, the client's silence watch): whether it is due
// at now, and how long the thread may wait before it is (0: due). Unsigned
// differences, so the ticks go on across the clock's wrap.
inline bool TickDue(uint32_t last, uint32_t now, uint32_t intervalMs) { return now - last > intervalMs; }
inline uint32_t MsUntilTick(uint32_t last, uint32_t now, uint32_t intervalMs) {
  const uint32_t since = now - last;
  return since > intervalMs ? 0 : intervalMs + 1 - since;
}

// Where the system's timer is coarse, every wait lasts at least one of its
// ticks; a network thread asks for the finest timer while it runs.
class FineTimerWhileRunning {
 public:
  FineTimerWhileRunning();
  ~FineTimerWhileRunning();
  FineTimerWhileRunning(const FineTimerWhileRunning&) = delete;
  FineTimerWhileRunning& operator=(const FineTimerWhileRunning&) = delete;
};

// Internal test hook: while set, every start asks fault first, and a start
// for which it returns true fails as a thread start that throws does. The
// product never sets it; nullptr removes it.
using StartFault = bool (*)(const NetworkThread& t);
void SetStartFaultForTesting(StartFault fault);

}  // namespace tarn
