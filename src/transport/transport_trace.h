// What the trace says about the transport: the endpoints as they opened, and
// each received datagram with its form as the header shows it, or the kind
// of its rejection, and each peer as it proves itself.
#pragma once

#include <cstdint>

#include "transport/peer_keys.h"

namespace tarn {

// Traces the outcome of one frame receive that read a datagram of n bytes
// into frame (address 0 when the read itself failed). Call only while
// Observing().
void TraceReceivedFrame(uint32_t result, const uint8_t* frame, int32_t n, uint32_t address,
                        uint16_t port, const uint8_t* message, uint32_t length);

// The local address and port, the destination port and whether a plug-in
// is loaded. Call only while Observing(), once the endpoints are open.
void TraceEndpointsOpen();

// The first keyed frame from a peer: "client a.b.c.d proven" (or "host").
// Call only while Observing().
void TracePeerProven(uint32_t address, PeerRole role);

}  // namespace tarn
