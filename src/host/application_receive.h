// The host application's own reads of the receive socket. A host that calls
// tarn_GetMessage often reads its clients' data itself, on its own thread,
// when nothing waits in hostIncoming: a datagram then costs no wake-up of
// the ServerThread, and arrives when the application asks for it. While the
// application keeps reading, the ServerThread leaves the socket to it and
// handles what it hands on; once it stops, the ServerThread takes the
// socket back within a lease.
//
// Datagrams then wait in the socket's buffer between two reads of the
// application, where the ServerThread would have moved them into
// hostIncoming at once: the application reads only where the system granted
// the receive buffer asked for bursts, so that a burst still arrives whole.
#pragma once

#include <cstdint>

namespace tarn {

// How long after the application last read the socket dry the ServerThread
// still leaves the socket to it: long enough that the ServerThread, which
// can only learn that the application stopped by waking to look, wakes
// about once per kLeaseDatagrams datagrams the application read, and short
// enough that the datagrams that come meanwhile (about as many) fit into
// the socket's buffer, should the application stop reading. Between
// kShortestLeaseMs and kLongestLeaseMs, both short beside every cadence of
// the protocol: a request the application did not read waits at most that
// long for the ServerThread.
inline constexpr uint32_t kLeaseDatagrams = 256;
inline constexpr uint32_t kShortestLeaseMs = 2;
inline constexpr uint32_t kLongestLeaseMs = 250;

// The most datagrams one call reads: one batched read. What is left waits
// for the next call that finds hostIncoming empty, or for the ServerThread.
inline constexpr uint32_t kApplicationReadBatch = 32;

// Whether the receive socket's buffer holds a burst, so that the application
// may read the socket: asked for when the ServerThread starts.
bool ReceiveBufferHoldsBursts();

// tarn_GetMessage on the host: the oldest message of hostIncoming; when there
// is none, reads the socket once (where the application may) and then takes
// the oldest. TARN_OK, or TARN_ERR_NO_MESSAGE with nothing written.
uint32_t HostTakeMessage(uint8_t* buffer, uint32_t* size, uint32_t* tag);

// Whether tarn_GetMessage would return a message now: one waits in
// hostIncoming, or a read of the socket (where the application may) put
// one there.
bool HostMessageWaiting();

// The ServerThread's own record of the application's reads, as it last
// looked at them: when (real clock), how many datagrams the application had
// read then, and the lease that their rate gave.
struct ApplicationLease {
  uint32_t lookedAt = 0;
  uint32_t readsThen = 0;
  uint32_t leaseMs = kShortestLeaseMs;
};

// The ServerThread, after its pass, with the real clock reading now: how
// many milliseconds more it leaves the socket to the application (0: the
// socket is its own again). Sizes the lease by the application's reads
// since the last look, when at least kShortestLeaseMs have passed.
uint32_t MsLeftToApplication(ApplicationLease& lease, uint32_t now);

// The ServerThread, at the start of its pass with the pass lock held:
// handles, oldest first, what the application's reads handed on.
void HandleHandedRequests();

}  // namespace tarn
