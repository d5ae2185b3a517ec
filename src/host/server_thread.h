// The ServerThread: the host's network thread, from hosting to closing.
#pragma once

#include <cstdint>

namespace tarn {

// The idle tick runs once more than this many milliseconds have passed.
constexpr uint32_t kIdleTickIntervalMs = 1000;

// Creates both host rings empty and starts the thread. TARN_OK, or
// TARN_ERR_OUT_OF_MEMORY when either ring or the thread cannot be had (the
// rings are then released again).
uint32_t StartServerThread();

// Sets the stop request and returns once the thread has ended and released both
// rings. Does nothing when no thread runs. Leaves the sends' waits for room
// limited (transport/room_wait_limit.h): the caller ends the limit.
void StopServerThread();

// One pass's idle step: with the clock reading now, runs ServerIdleTick under
// the host lock when more than a second has passed since lastIdleTick (as an
// unsigned 32-bit difference, so the ticks go on across the clock's wrap).
void RunIdleTickIfDue(uint32_t now);

// How long the thread may wait before RunIdleTickIfDue has work, with the
// clock reading now; 0 when it has.
uint32_t MsUntilIdleTick(uint32_t now);

// Sends every message waiting in hostOutgoing, oldest first, each to the
// address of its tag, in batches of the endpoints' send batch; once the stop
// is requested, what waits stays for the ring's end.
void FlushHostOutgoing();

}  // namespace tarn
