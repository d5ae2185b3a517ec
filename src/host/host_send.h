// How the host's frames leave: answers and closing notices as plain frames,
// the application's messages through the host's message sender.
#pragma once

#include <cstdint>

#include "tarn/tarn.h"
#include "transport/batched_send.h"

namespace tarn {

// Sends one answer or notice as a plain frame to address at the destination
// port. Result of the frame sender; callers do not examine it.
uint32_t SendHostFrame(const uint8_t* bytes, uint32_t length, uint32_t address);

// As SendHostFrame, with the plain check whatever key the address holds: a
// challenge, for whoever holds the address now.
uint32_t SendHostFrameWithPlainCheck(const uint8_t* bytes, uint32_t length, uint32_t address);

// Queues one application message that the host application queued for a
// client into the flush's batch (FlushHostOutgoing; see
// transport/batched_send.h): compressed when server compression is on and
// that makes it shorter, plain otherwise. The sink, when set, takes it at
// once instead.
void QueueHostMessage(SendBatch& batch, const uint8_t* bytes, uint32_t length, uint32_t address);

// Sends one MSG_DATA with the size bytes to the client of player `to`.
// The exports have tested the session, data and size and the role.
// TARN_ERR_NO_SUCH_PLAYER when `to` names no player or one of the host
// application's own.
uint32_t SendToClient(const uint8_t* data, uint32_t size, PlayerId to);

// Internal test hook: while set, every host frame of both kinds goes to the
// sink instead of the socket, so that handlers can run on a thread other than
// the ServerThread (fuzzing, unit tests) without touching the packet buffer.
// nullptr restores the socket. The product never sets it.
using HostFrameSink = void (*)(const uint8_t* bytes, uint32_t length, uint32_t address);
void SetHostFrameSinkForTesting(HostFrameSink sink);

}  // namespace tarn
