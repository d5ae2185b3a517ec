// The client's ends of its two rings: tarn_SendToServer into clientOutgoing,
// the client sides of tarn_GetMessage and tarn_GetServerId, and the
// ClientThread's data and notices into clientIncoming. The exports make the
// common tests first; these run for role client.
#pragma once

#include <cstdint>

#include "tarn/tarn.h"

namespace tarn {

// Queues one MSG_DATA with the size bytes for the host. The export has
// tested the session, data and size and the role.
uint32_t SendToServer(const uint8_t* data, uint32_t size);

uint32_t ClientGetMessage(uint8_t* buffer, uint32_t* size, uint32_t* tag);
uint32_t ClientGetServerId(PlayerId* out);

// Whether tarn_GetMessage would return a message now.
bool ClientMessageWaiting();

// ClientThread: pushes a copy of the message into clientIncoming.
void QueueToClient(const uint8_t* bytes, uint32_t length, uint32_t tag);

}  // namespace tarn
