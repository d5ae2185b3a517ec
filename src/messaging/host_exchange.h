// The host application's side of the message exchange.
#pragma once

#include <cstdint>

#include "tarn/tarn.h"

namespace tarn {

// Queues one MSG_DATA with the size bytes for the client of player `to`.
// The exports have tested the session, data and size and the role.
// TARN_ERR_NO_SUCH_PLAYER when `to` names no player or one of the host
// application's own.
uint32_t SendToClient(const uint8_t* data, uint32_t size, PlayerId to);

// Takes the oldest message of hostIncoming: TARN_OK, or TARN_ERR_NO_MESSAGE
// with nothing written.
uint32_t HostGetMessage(uint8_t* buffer, uint32_t* size, uint32_t* tag);

}  // namespace tarn
