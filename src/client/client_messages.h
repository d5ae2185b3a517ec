// The client application's messages, through the client's Link
// (messaging/link.h): tarn_SendToServer at once or queued, tarn_GetMessage
// and tarn_WaitForMessage, which read the host's data from the socket
// themselves where the receive buffer holds bursts, and tarn_GetServerId.
// The exports make the common tests first; these run for role client.
#pragma once

#include <cstdint>

#include "tarn/tarn.h"

namespace tarn {

// Sends or queues one MSG_DATA with the size bytes for the host. The export
// has tested the session, data and size and the role.
uint32_t SendToServer(const uint8_t* data, uint32_t size);

// TARN_OK, or TARN_ERR_NO_MESSAGE with nothing written.
uint32_t ClientTakeMessage(uint8_t* buffer, uint32_t* size, uint32_t* tag);
uint32_t ClientWaitForMessage(uint32_t timeoutMs);
uint32_t ClientGetServerId(PlayerId* out);

// The ClientThread, at the start of each wake-up with the pass lock held:
// handles, oldest first, what the application's reads handed on.
void HandleHandedFromHost();

}  // namespace tarn
