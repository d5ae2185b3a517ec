// The drain of the receive socket in batches: several datagrams per system
// call where the system has such a call, each then handled by exactly the
// rules of the one-at-a-time receive, in the order they arrived.
#pragma once

#include <cstdint>

#include "platform/socket.h"
#include "transport/frames.h"

namespace tarn {

// Datagrams per batched read.
inline constexpr uint32_t kReceiveBatchSize = 32;

// The buffers of one batched read: kReceiveBatchSize datagrams of up to
// packetBufferSize bytes each, as the one-at-a-time receive reads them.
// Owned by one network thread. Pages the system gives out on first touch
// stay untouched beyond the datagrams' lengths.
struct ReceiveBatch {
  uint8_t* storage = nullptr;
  uint32_t datagramRoom = 0;
  ReceivedDatagram entries[kReceiveBatchSize] = {};
};

// Allocates the buffers for the open endpoints' packetBufferSize. False when
// they cannot be allocated (the batch then stays without buffers).
bool CreateReceiveBatch(ReceiveBatch& batch);

// Releases the buffers; a batch without them is left as it is.
void DestroyReceiveBatch(ReceiveBatch& batch);

// The batch of the open endpoints, made and released with them. Only one
// thread at a time reads the receive socket, and it alone uses it: a network
// thread, or on the host the application thread while it holds the pass
// lock that the ServerThread holds through each pass.
ReceiveBatch& EndpointReceiveBatch();

// Reads up to count (at most kReceiveBatchSize) waiting datagrams into the
// batch's entries; returns how many it filled. None for a batch without
// buffers or closed endpoints.
uint32_t ReadReceiveBatch(ReceiveBatch& batch, uint32_t count);

// Reads at most `most` waiting datagrams and calls onMessage(buffer, length,
// sender) for each accepted frame, in arrival order, as DrainReceivedFrames
// does for every waiting datagram. Returns the number of datagrams read,
// accepted or not: less than most when the socket ran dry.
template <typename OnMessage>
uint32_t DrainReceivedFramesInBatches(ReceiveBatch& batch, uint8_t* buffer, uint32_t room,
                                      uint32_t most, OnMessage&& onMessage,
                                      Expansion expansion = Expansion::kExpand) {
  uint32_t read = 0;
  while (read < most) {
    const uint32_t asked = most - read < kReceiveBatchSize ? most - read : kReceiveBatchSize;
    const uint32_t got = ReadReceiveBatch(batch, asked);
    for (uint32_t i = 0; i < got; ++i) {
      const ReceiveResult received =
          AcceptReceivedDatagram(batch.entries[i], buffer, static_cast<int32_t>(room), expansion);
      if (received.senderAddress != 0) onMessage(buffer, received.bodyLength, received.senderAddress);
    }
    read += got;
    if (got < asked) break;
  }
  return read;
}

}  // namespace tarn
