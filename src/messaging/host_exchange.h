// The host's ends of its two rings: the application's messages into
// hostOutgoing and out of hostIncoming, and the ServerThread's notices and
// client data into hostIncoming.
#pragma once

#include <cstdint>

namespace tarn {

// Queues the built MSG_DATA of length bytes into hostOutgoing for the client
// at address, and wakes the ServerThread to send it. The caller holds the
// host lock, under which it found the address.
void QueueForClient(const uint8_t* message, uint32_t length, uint32_t address);

// Pushes a copy of the message into hostIncoming; the caller holds the host
// lock, as every writer of that ring does.
void QueueToHost(const uint8_t* bytes, uint32_t length, uint32_t tag);

// Takes the oldest message of hostIncoming: TARN_OK, or TARN_ERR_NO_MESSAGE
// with nothing written.
uint32_t HostGetMessage(uint8_t* buffer, uint32_t* size, uint32_t* tag);

}  // namespace tarn
