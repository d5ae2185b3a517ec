// The two rings between the application and a network thread that has them
// (the ClientThread, the ServerThread): both live exactly as long as the
// thread, so that its start is one step and fails in one way.
#pragma once

#include <cstdint>

#include "queue/message_ring.h"
#include "threads/library_thread.h"

namespace tarn {

// Creates both rings empty and starts t on main, waiting on waker. TARN_OK,
// or TARN_ERR_OUT_OF_MEMORY when either ring or the thread cannot be had:
// both rings are then released again and nothing runs. The thread's last
// act is DestroyThreadRings on the same two.
uint32_t StartThreadWithRings(LibraryThread& t, ThreadMain main, const Waker& waker,
                              MessageRing& incoming, MessageRing& outgoing);

// Releases both rings and every message still in them. The messages that
// never left the outgoing one are counted as ring drops and traced in one
// line with their number.
void DestroyThreadRings(MessageRing& incoming, MessageRing& outgoing);

}  // namespace tarn
