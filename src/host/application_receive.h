// The host application's own reads of the receive socket, through the
// host's Link (messaging/link.h): a host that calls tarn_GetMessage often,
// or waits in tarn_WaitForMessage, reads its clients' data itself, on its
// own thread, when nothing waits in hostIncoming: a datagram then costs no
// wake-up of the ServerThread, and arrives when the application asks for
// it. Everything but a client's data goes on to the ServerThread.
#pragma once

#include <cstdint>

namespace tarn {

// tarn_GetMessage on the host: TARN_OK, or TARN_ERR_NO_MESSAGE with nothing
// written.
uint32_t HostTakeMessage(uint8_t* buffer, uint32_t* size, uint32_t* tag);

// tarn_WaitForMessage on the host.
uint32_t HostWaitForMessage(uint32_t timeoutMs);

// The ServerThread, at the start of its pass with the pass lock held:
// handles, oldest first, what the application's reads handed on.
void HandleHandedRequests();

}  // namespace tarn
