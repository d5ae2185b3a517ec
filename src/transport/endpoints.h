// The two UDP endpoints: the non-blocking receive socket bound to the receive
// port on every local address, and the never-bound send socket. Opened and
// closed on the application thread while no network thread runs.
#pragma once

#include <cstdint>

#include "transport/transport_state.h"

namespace tarn {

// What each socket's buffers are asked to hold. The packet buffer is sized
// from what the system grants, so that a grant of the request holds any
// datagram whole.
inline constexpr int32_t kRequestedSocketBufferSize = 65536;
// Then each socket buffer is asked for room for a burst: a thousand small
// datagrams sent between two passes of a network thread, or those of
// hundreds of clients in one of its waits. The system grants what it will;
// the packet buffer keeps the size that the first request gave.
inline constexpr int32_t kBurstSocketBufferSize = 1 << 20;
static_assert(kRequestedSocketBufferSize >= static_cast<int32_t>(kMaxUdpPayload));
inline constexpr uint32_t kDynamicPortStep = 4096;

// Starts the socket interface, opens both sockets, allocates the packet
// buffer and makes the waker (and, where memory allows, the receive and the
// send batch). In dynamic mode *receivePort becomes the port bound. With a
// localAddress other than kAnyAddress, the receive socket binds that address
// instead of every local one and the send socket binds it too (port of the
// system's choice), so that peers see it as the sender. Returns 0, the
// socket error that stopped it, or kBadFrame when the packet buffer cannot be
// allocated. A failure undoes every step (sockets closed, buffer released,
// socket interface stopped, *receivePort as given), so a later opening can
// succeed on the same port.
uint32_t OpenEndpoints(uint32_t bindMode, uint16_t* receivePort, uint16_t destinationPort,
                       uint32_t localAddress = kAnyAddress);

// Creates, makes non-blocking and binds receiveSocket to localAddress; in
// dynamic mode it tries port, port + 4096, ... while the address is in use
// and writes the port bound back. On failure receiveSocket is closed again and is kNoSocket.
uint32_t OpenReceiveSocket(uint32_t bindMode, uint16_t* port);

// Creates sendSocket (bound to localAddress when that is not the
// any-address), sizes the socket buffers and allocates packetBuffer (the
// larger buffer size read back, plus kPacketBufferMargin, plus
// kPacketBufferSlack); then asks for buffers that hold a burst
// (kBurstSocketBufferSize, whatever the system grants, and traces what it
// granted) and makes the send socket non-blocking; empties the address
// filter.
uint32_t OpenSendSocket();

// Reads and drops the datagrams that wait on the receive socket, at most
// kDiscardLimit of them, so that a flood cannot hold the caller. The socket
// and its port stay: closing and binding again would leave the port free for
// a moment, to any process that takes it.
inline constexpr uint32_t kDiscardLimit = 4096;
void DiscardWaitingDatagrams();

// Closes both sockets, stops the socket interface, releases the packet buffer
// and unloads the plug-in. Every step runs; the result is the first error.
uint32_t CloseEndpoints();

// Bytes waiting on the receive socket; 0 when none wait or the query fails.
// An empty datagram counts as waiting, so that the drain loop consumes it.
uint32_t PendingBytes();

// Whether text names a host at all: four dotted decimal numbers from 0 to
// 255, or a name with at least one letter that is no number in the shortened
// or hexadecimal forms of the system's address conversion ("0x7f.1" is
// 127.0.0.1 to it). Those forms, a bare number ("1000" would be 0.0.3.232),
// a part above 255 and a trailing dot name no host anyone means. The empty
// text names none either, but is no mistake: it asks for no host address.
bool IsHostText(const char* text);

// Four dotted decimal numbers directly, a name (IsHostText) by a look-up
// (first IPv4 address); 0 when the text resolves to nothing or names no
// host. Starts the socket interface around the look-up itself, so it works
// before the endpoints are open.
uint32_t ResolveHost(const char* text);

}  // namespace tarn
