// The drain of every network thread's pass: read the waiting datagrams, a
// bounded batch of them, and hand on what the frame receive accepts.
#pragma once

#include <cstdint>

#include "transport/batched_drain.h"
#include "transport/endpoints.h"
#include "transport/frames.h"

namespace tarn {

// The most datagrams that one drain reads. A thread drains once per pass and
// then tests its stop request and does its due work, so that a flood cannot
// hold it in the drain: a peer's messages still leave, and a close returns.
inline constexpr uint32_t kDrainBatch = 256;

// Reads the waiting datagrams, at most `most` of them, into buffer (room
// bytes) and calls onMessage(buffer, length, sender) for each accepted frame.
// A rejected frame yields no sender and is skipped; the port a datagram came
// from plays no part. What is left waits for the next pass. Returns the
// number of datagrams read: `most` when some may be left.
template <typename OnMessage>
uint32_t DrainReceivedFrames(uint8_t* buffer, uint32_t room, uint32_t most, OnMessage&& onMessage,
                             Expansion expansion = Expansion::kExpand) {
  uint32_t read = 0;
  for (; read < most && PendingBytes() > 0; ++read) {
    const ReceiveResult received = ReceiveFrame(buffer, static_cast<int32_t>(room), expansion);
    if (received.senderAddress != 0) onMessage(buffer, received.bodyLength, received.senderAddress);
  }
  return read;
}

// The drain of a network thread's wake-up: DrainReceivedFrames' rules and
// result, at most `most` datagrams, read in batches through the endpoints'
// receive batch where the endpoints have one.
template <typename OnMessage>
uint32_t DrainWaitingFramesUpTo(uint8_t* buffer, uint32_t room, uint32_t most, OnMessage&& onMessage,
                                Expansion expansion = Expansion::kExpand) {
  ReceiveBatch& batch = EndpointReceiveBatch();
  if (batch.storage == nullptr) return DrainReceivedFrames(buffer, room, most, onMessage, expansion);
  return DrainReceivedFramesInBatches(batch, buffer, room, most, onMessage, expansion);
}

// The same with a network thread's bound, kDrainBatch.
template <typename OnMessage>
uint32_t DrainWaitingFrames(uint8_t* buffer, uint32_t room, OnMessage&& onMessage,
                            Expansion expansion = Expansion::kExpand) {
  return DrainWaitingFramesUpTo(buffer, room, kDrainBatch, onMessage, expansion);
}

}  // namespace tarn
