// The ServerThread's message handlers, its idle tick and the join log. Every
// one runs with the host lock held by its caller.
#pragma once

#include <cstdint>

#include "protocol/message_catalogue.h"
#include "state/host_block.h"

namespace tarn {

// A client is dropped at this many idle ticks plus one: counted from its last
// MSG_DATA while it has a player, else from its last created player or its
// join, whatever it sends meanwhile.
constexpr uint32_t kIdleTickLimit = 120;

// Tests one received message as the ServerThread takes it and hands it to
// its handler; anything else is ignored. sender is its IPv4 address.
void HandleHostMessage(const uint8_t* msg, uint32_t received, uint32_t sender);

// HandleHostMessage for a client's data only, which sends nothing, writes
// nothing and waits for nothing, so that the application thread may handle
// them: false, with nothing done, for any other message, which the
// ServerThread must handle.
bool HandleHostData(const uint8_t* msg, uint32_t received, uint32_t sender);

void OnEnumSessions(const TakenMessage& m, uint32_t sender);
void OnJoinRequest(const TakenMessage& m, uint32_t sender);
void OnCreatePlayer(const TakenMessage& m, uint32_t sender);
void OnDestroyPlayer(const TakenMessage& m, uint32_t sender);
void OnLeaveSession(const TakenMessage& m, uint32_t sender);
void OnData(const TakenMessage& m, uint32_t sender);

// One idle tick: counts the silence of every client, drops those above the
// limit, and tells what the join log left out.
void ServerIdleTick();

// One join-log entry for a player created for the client at address, when
// the budgets of its address and of all addresses allow it. Takes the join
// log's own lock; does nothing while the log is off.
void WriteJoinLog(const PlayerRecord& player, uint32_t address);

// Writes one line with the number of entries not written that no line of
// their address told, when there are any: the idle tick calls it once a
// second, so that a flood of entries costs one line a second.
void TellUnwrittenJoinLogEntries();

// Starts every budget of the join log full, as a session is hosted.
void ClearJoinLogBudgets();

}  // namespace tarn
