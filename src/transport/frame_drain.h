// The drain of every network thread's pass: read each waiting datagram and
// hand on what the frame receive accepts.
#pragma once

#include <cstdint>

#include "transport/endpoints.h"
#include "transport/frames.h"

namespace tarn {

// Reads every waiting datagram into buffer (room bytes) and calls
// onMessage(buffer, length, sender) for each accepted frame. A rejected frame
// yields no sender and is skipped; the port a datagram came from plays no part.
template <typename OnMessage>
void DrainReceivedFrames(uint8_t* buffer, uint32_t room, OnMessage&& onMessage,
                         Expansion expansion = Expansion::kExpand) {
  while (PendingBytes() > 0) {
    uint32_t sender = 0;
    uint16_t port = 0;
    uint32_t length = 0;
    ReceiveFrame(buffer, static_cast<int32_t>(room), &sender, &port, &length, expansion);
    if (sender != 0) onMessage(buffer, length, sender);
  }
}

}  // namespace tarn
