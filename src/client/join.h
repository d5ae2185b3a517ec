// Joining an enumerated session: tarn_JoinSession, tarn_CancelJoin and the
// JoinThread, which asks the host once a second until a reply decides.
#pragma once

#include <cstdint>

#include "tarn/tarn.h"
#include "threads/library_thread.h"

namespace tarn {

// The request goes out once per this interval on the clock until a reply
// decides; a reply is handled the moment it arrives.
constexpr uint32_t kJoinPassMs = 1000;

// Where a new join finds the host it asks: the sender of the session that
// an enumeration listed with this instanceGuid; false when none is listed.
// The list is discovery's, and the api hands its look-up over.
using SessionFinder = bool (*)(const uint8_t* instanceGuid, uint32_t* outSender);

// tarn_JoinSession once its export has made its tests (endpoints open, a
// desc of its size): polls a pending join, or makes the tests of a new one
// and, once findSession has found the session, calls stopOthers (the api's
// rule of one network thread at a time) and starts the JoinThread.
uint32_t StartOrPollJoin(const SessionDesc* desc, SessionFinder findSession,
                         StopOtherThreads stopOthers);

// Abandons a pending join and returns once the JoinThread has ended; a join
// that was accepted but whose result was not collected leaves its session as
// tarn_CloseSession does. Always TARN_OK.
uint32_t CancelJoin();

// The JoinThread's steps. Tests drive them directly.
void SendJoinRequest();
// Handles one received message; outcome is the thread's result so far
// (9, then 0, 15 or 768).
void OnJoinReply(const uint8_t* msg, uint32_t received, uint32_t sender, uint32_t& outcome);
// Drains the receive socket into OnJoinReply, at the start of each pass.
void JoinReceive(uint32_t& outcome);
// After an accepted join: makes the process the client of the session.
// TARN_OK, or TARN_ERR_OUT_OF_MEMORY when the ClientThread cannot be started
// (the process then is no client).
uint32_t BecomeClient();

}  // namespace tarn
