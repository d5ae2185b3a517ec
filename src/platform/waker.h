// Waking a network thread from its wait: a waker that any thread rings, and
// the wait for "receive socket readable, waker rung, send socket writable or
// time up" that the thread sleeps in.
#pragma once

#include <cstdint>

#include "platform/socket.h"

namespace tarn {

// Opaque: only the platform layer knows what the handle stands for (an
// event counter on POSIX, a loopback datagram socket connected to itself on
// Windows, where select() waits on sockets only). A waker without handle
// never rings and is never waited on.
struct Waker {
  SocketHandle handle = kNoSocket;
};

// Makes a new waker. 0, or the socket error number that stopped it, with
// *out left without handle; on Windows the socket interface must be started.
uint32_t CreateWaker(Waker* out);

// Releases the waker and leaves it without handle; one without handle is
// left as it is.
void CloseWaker(Waker* waker);

// Any thread, at any time. The waker stays rung until a wait reports it, so
// that a ring just before the wait is not lost; more rings before that add
// nothing.
void RingWaker(const Waker& waker);

struct WaitResult {
  bool socketReadable = false;
  bool rung = false;
  // The send socket waited on takes a datagram again (or has an error to
  // report, which its next send gives).
  bool sendWritable = false;
};

// The waiting thread. Waits at most timeoutMs for a datagram on socket
// (kNoSocket: none to wait for), a ring of waker, or room on sendSocket
// (kNoSocket, the default: no wait for room), and reports which came (all
// false: the time is up or the wait was interrupted). A reported ring is
// cleared: the next wait waits for a new one. While the test hook of
// platform/socket.h says that sendSocket has no room, the wait looks at
// sendSocket not at all and lasts a slice at most (see RoomWaitTarget).
WaitResult WaitForSocketOrWaker(SocketHandle socket, const Waker& waker, uint32_t timeoutMs,
                                SocketHandle sendSocket = kNoSocket);

}  // namespace tarn
