// The application's lease on the receive socket. While the application
// keeps reading the socket itself (tarn_GetMessage, tarn_WaitForMessage),
// its Link's network thread leaves the socket to it: waiting on the socket
// too would wake the thread for every datagram that the application takes
// anyway. The network thread can only learn that the application stopped
// by waking to look: it looks once per lease, and a lease is short enough
// that what arrives meanwhile at the rate seen fits into the socket's
// buffer. An interval in which the application neither read the socket nor
// waited ends the lease at once.
#pragma once

#include <cstdint>

#include "state/link_block.h"

namespace tarn {

// What the system keeps for each datagram in a receive buffer beside its
// bytes, about: the lease counts it, so that a flood of small datagrams
// cannot overflow the buffer within one lease.
inline constexpr uint32_t kDatagramCost = 1024;

// Bounds of a lease, both short beside every cadence of the protocol: a
// request the application did not read waits at most that long for the
// network thread.
inline constexpr uint32_t kShortestLeaseMs = 2;
inline constexpr uint32_t kLongestLeaseMs = 250;
// The most datagrams a lease lets the application's reads stand for, so
// that the network thread wakes about once per that many.
inline constexpr uint32_t kLeaseDatagrams = 256;

// Whether the receive socket's buffer holds a burst, so that the application
// may read the socket.
bool ReceiveBufferHoldsBursts();

// As the network thread starts: whether the receive socket's buffer holds a
// burst, so that the application may read the socket, and the lease's
// record cleared.
void BeginLease(Link& link);

// The network thread's own record of the application's reads, as it last
// looked at them.
struct ApplicationLease {
  uint32_t lookedAt = 0;
  uint32_t readsThen = 0;
  uint32_t bytesThen = 0;
  uint32_t callsThen = 0;
  uint32_t leaseMs = 0;
};

// The network thread, after its pass, with the real clock reading now: how
// many milliseconds more it leaves the socket to the application (0: the
// socket is its own again). Sizes the lease by what arrived since the last
// look (what the application read and what the thread read itself), when at
// least kShortestLeaseMs have passed.
uint32_t MsLeftToApplication(Link& link, ApplicationLease& lease, uint32_t now);

// The application, after a read of datagrams of bytes in all under the
// pass lock: counts them, and when what it read since the network thread
// last looked is more than a lease should have let come (twice
// kLeaseDatagrams, or half the socket's buffer), the rate has outgrown the
// lease, and the network thread is woken to look again. True when it was.
bool CountApplicationReads(Link& link, uint32_t datagrams, uint32_t bytes);

// The network thread, after a drain that read datagrams of bytes in all:
// counted with the application's reads as what arrived.
void NoteThreadReads(Link& link, uint32_t datagrams, uint32_t bytes);

// The application, after a read of the socket that found it dry (or after
// a wait that read it to its end): its lease counts from now.
uint32_t StampNow();

// A reading of applicationReadAt for which every lease is over: the
// application gave the socket up.
uint32_t LongAgo();

}  // namespace tarn
