// The lifecycle of every thread the library starts, the same for the four
// network threads (the EnumThread, the JoinThread, the ClientThread and the
// ServerThread) and the trace writer: its start, its stop request, its
// running flag, its end and its wait for work. Also the rule that at most
// one network thread uses the receive socket at a time, as a role sees it.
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

// One thread of the library and what its starter and it share.
struct LibraryThread {
  // 1 from the start until the thread's last act, which clears it with
  // release: whoever sees 0 (acquire) sees everything the thread wrote.
  std::atomic<uint32_t> running{0};
  // The stop request: set with release, tested by the thread (acquire) once
  // per wake-up and as the last look before it waits.
  std::atomic<uint32_t> stop{0};
  // Rung by whoever queues work for the thread (a message, a request, the
  // stop request) while the gate says the thread waits. A network thread's
  // waker belongs to the endpoints, which outlive every network thread; the
  // start takes a copy of its handle.
  Waker waker;
  WakeGate gate;
  std::thread thread;
};

using ThreadMain = void (*)();

// Where the system's timer is coarse, every wait lasts at least one of its
// ticks. A network thread, whose waits are a few milliseconds long, asks for
// the finest timer while it runs; the trace writer, which waits 50 ms at a
// time, keeps the system's.
enum class ThreadTimer : uint8_t { kFine, kSystem };

// Clears the stop request, marks the thread running and runs main on a new
// thread; running is cleared once main returns. TARN_OK, or
// TARN_ERR_OUT_OF_MEMORY with nothing running when the thread cannot be
// started, whatever the reason. The thread of an earlier start must have
// been joined. The thread waits on waker (none: it wakes for its socket and
// its time only). This is the only place where the library starts a thread.
uint32_t StartLibraryThread(LibraryThread& t, ThreadMain main, const Waker& waker = Waker{},
                            ThreadTimer timer = ThreadTimer::kFine);

// Sets the stop request and wakes the thread if it waits.
void RequestStop(LibraryThread& t);

// Whoever queued work for t, once it is published: wakes t if it waits. A
// burst of queued work costs one wake-up, and a busy thread none.
void WakeForQueuedWork(LibraryThread& t);
bool StopRequested(const LibraryThread& t);
bool IsRunning(const LibraryThread& t);

// Waits in steps of kWaitStepMs until the thread has ended, then joins it.
// Returns at once when no thread was started. Never on the thread itself.
void JoinLibraryThread(LibraryThread& t);

// RequestStop, then JoinLibraryThread.
void StopLibraryThread(LibraryThread& t);

// True on the thread that t started.
bool OnLibraryThread(const LibraryThread& t);

// The one place where a thread of the library waits: until a datagram waits on
// socket (kNoSocket: none to wait for), whoever queued work rang, the stop
// request is set, sendSocket takes datagrams again (kNoSocket, the default:
// no wait for room), or timeoutMs (at most kLongestWaitMs) are over,
// whichever comes first. hasWork() is the thread's last look at its queues,
// asked after the gate is raised: true returns at once. A ring that comes
// while the thread is busy is seen by that last look, so nothing queued
// waits for the time to run out. Reports what WaitForWork reports
// (sendWritable: room came). A thread that waits for room leaves out of
// hasWork() whatever cannot go before the room comes (the messages behind a
// blocked batch), or it would not wait at all.
template <typename HasWork>
WaitResult WaitForWorkOrDue(LibraryThread& t, SocketHandle socket, uint32_t timeoutMs, HasWork&& hasWork,
                            SocketHandle sendSocket = kNoSocket) {
  if (timeoutMs > kLongestWaitMs) timeoutMs = kLongestWaitMs;
  return WaitForWork(
      socket, t.waker, t.gate, timeoutMs, [&t, &hasWork] { return StopRequested(t) || hasWork(); }, sendSocket);
}

// Whether the wake-up that wait reported needs a drain of the receive
// socket: not when only the waker rang (work queued by the application) or
// only the send socket's room came, and the last drain left nothing behind.
// A drain that stopped at its bound leaves datagrams waiting, and a failed or
// timed-out wait tells nothing.
inline bool WakeNeedsDrain(const WaitResult& wait, bool lastDrainFull) {
  return lastDrainFull || wait.socketReadable || !(wait.rung || wait.sendWritable);
}

// Internal test hook: while set, every start asks fault first, and a start
// for which it returns true fails as a thread start that throws does. The
// product never sets it; nullptr removes it.
using StartFault = bool (*)(const LibraryThread& t);
void SetStartFaultForTesting(StartFault fault);

}  // namespace tarn
