// The ServerThread's message handlers, its idle tick and the join log. The
// handlers and the tick run with the host lock held; what a handler sends
// or logs leaves only once the lock is released.
#pragma once

#include <cstdint>

#include "protocol/message_catalogue.h"
#include "protocol/records.h"
#include "state/host_block.h"
#include "transport/peer_keys.h"

namespace tarn {

// A client is dropped at this many idle ticks plus one: counted from its last
// MSG_DATA while it has a player, else from its last created player or its
// join, whatever it sends meanwhile.
constexpr uint32_t kIdleTickLimit = 120;

// The longest answer a handler gives (MSG_SESSION_INFO).
inline constexpr uint32_t kLongestAnswer = kSessionInfoLength;
static_assert(kLongestAnswer >= kJoinReplyLength && kLongestAnswer >= kCreatePlayerReplyLength &&
              kLongestAnswer >= kDestroyPlayerReplyLength && kLongestAnswer >= kLeaveSessionReplyLength &&
              kLongestAnswer >= kHelloReplyLength);

// What a handler leaves for after the host lock: its answer to the sender
// and the join-log entry of the player it created. A send may wait for room
// on the socket and a log line for the disk, and the application's calls
// take the host lock; so both happen once it is released, answer first.
struct HandlerOutput {
  uint32_t answerLength = 0;  // 0: no answer
  uint8_t answer[kLongestAnswer] = {};
  bool logEntry = false;
  char logName[kPlayerNameSize] = {};
  // The answer goes out under the sender's key, which is forgotten then.
  bool forgetKeyAfterAnswer = false;
};

// Tests one received message as the ServerThread takes it and runs its
// handler with the host lock held; anything else is ignored. Then, with the
// lock released, sends the handler's answer and writes its join-log entry.
// sender is its IPv4 address. The caller holds neither the host lock nor
// the join log's.
void HandleHostMessage(const uint8_t* msg, uint32_t received, uint32_t sender);

// HandleHostMessage for a client's data only, which sends nothing, writes
// nothing and waits for nothing, so that the application thread may handle
// them, with the host lock held by the caller: false, with nothing done,
// for any other message, which the ServerThread must handle.
bool HandleHostData(const uint8_t* msg, uint32_t received, uint32_t sender);

HandlerOutput OnEnumSessions(const TakenMessage& m, uint32_t sender);
HandlerOutput OnJoinRequest(const TakenMessage& m, uint32_t sender);
HandlerOutput OnCreatePlayer(const TakenMessage& m, uint32_t sender);
HandlerOutput OnDestroyPlayer(const TakenMessage& m, uint32_t sender);
HandlerOutput OnLeaveSession(const TakenMessage& m, uint32_t sender);
HandlerOutput OnData(const TakenMessage& m, uint32_t sender);
HandlerOutput OnHello(const TakenMessage& m, uint32_t sender);
HandlerOutput OnChallengeReply(const TakenMessage& m, uint32_t sender);
HandlerOutput OnFindRequest(const TakenMessage& m, uint32_t sender);
HandlerOutput OnFindEcho(const TakenMessage& m, uint32_t sender);

// The answer to an enumeration for applicationGuid (16 bytes) from sender,
// plain or through the find: the session's information, after a sender
// that had a player here has had it dropped; none for another application.
HandlerOutput AnswerEnumeration(const uint8_t* applicationGuid, uint32_t sender);

// What the frame receive asks about a hello (transport/peer_keys.h): the key
// of the answer that OnHello gives it. Takes the host lock.
const HelloHandlers* HostHelloHandlers();

// One idle tick: counts the silence of every client and drops those above
// the limit. (Its caller tells what the join log left out, once the host
// lock is released.)
void ServerIdleTick();

// One join-log entry for the player named name (its field, read up to its
// first zero byte) created for the client at address, when the budgets of
// its address and of all addresses allow it, flushed as it is written. Takes
// the join log's own lock, never under the host lock; does nothing while
// the log is off.
void WriteJoinLog(const char (&name)[kPlayerNameSize], uint32_t address);

// Writes one line with the number of entries not written that no line of
// their address told, when there are any: the ServerThread calls it after
// each idle tick, so that a flood of entries costs one line a second. Takes
// the join log's lock, as WriteJoinLog.
void TellUnwrittenJoinLogEntries();

// Starts every budget of the join log full, as a session is hosted.
void ClearJoinLogBudgets();

}  // namespace tarn
