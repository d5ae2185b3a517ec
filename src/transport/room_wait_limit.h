// The limit on the network threads' waits for send room while a session
// closes. A send waits up to a second for room on a full socket; a closing
// call, which has a bound of its own, sets a deadline, and from then on no
// wait for room outlasts it.
#pragma once

#include <cstdint>

namespace tarn {

// The closing call, before it asks the network thread to end its session:
// every wait for send room ends once the real clock reaches deadline (and
// the sends of queued data no longer wait at all, see RoomWaitLimited).
// Relaxed: the deadline only decides how long a send waits, never what it
// sends, and a thread that sees it a little late waits a slice longer.
void LimitRoomWaits(uint32_t deadline);

// The closing call, once the network thread has ended: sends wait for room
// as they did.
void EndRoomWaitLimit();

// The end of the waits of single frames (answers, requests, notices): true
// once a limit is set and its deadline has come.
bool RoomWaitLimitPassed();

// The end of the waits of queued data: true as soon as a limit is set, so
// that data that wait in a ring never hold up the leave or the closing
// notices behind them.
bool RoomWaitLimited();

}  // namespace tarn
