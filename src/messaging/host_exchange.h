// The host's end of hostIncoming: the ServerThread's notices and client
// data into it, the application's messages out of it. (The application's
// messages go into hostOutgoing through SendOrQueue.)
#pragma once

#include <cstdint>

namespace tarn {

// Pushes a copy of the message into hostIncoming; the caller holds the host
// lock, as every writer of that ring does.
void QueueToHost(const uint8_t* bytes, uint32_t length, uint32_t tag);

// Takes the oldest message of hostIncoming: TARN_OK, or TARN_ERR_NO_MESSAGE
// with nothing written.
uint32_t HostGetMessage(uint8_t* buffer, uint32_t* size, uint32_t* tag);

}  // namespace tarn
