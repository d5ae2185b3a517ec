// A role's link between its application and its network thread (the
// ServerThread on the host, the ClientThread on a client): the rings between
// them, the locks that order their sends and their reads of the receive
// socket, the application's lease on that socket, the application's wait
// and the network thread itself. messaging/link.h has its steps; a role's
// block holds one.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "queue/message_ring.h"
// With the thread's record, the waker and the gate that the application's
// wait uses as a network thread's wait does.
#include "threads/library_thread.h"

namespace tarn {

struct Link {
  Link(std::mutex& send, std::mutex& pass, const char* incomingName, const char* outgoingName,
       const char* handedName)
      : sendLock(send), passLock(pass), incoming{nullptr, incomingName}, outgoing{nullptr, outgoingName},
        handed{nullptr, handedName} {}

  // The locks are the role's own, kept outside its block so that a reset of
  // the block leaves them as they are. The order, on every thread: the pass
  // lock first, then the role's table lock (the host lock), then the send
  // lock; none is taken under one that comes after it, and the send lock
  // never together with the host lock.
  //
  // The send lock: held by the network thread through each flush of
  // outgoing (from its first pop to its last send, and while the send batch
  // holds frames that found no room), tried by the application's send
  // before it sends at once, so that it never waits: held, the message
  // queues. Under it an empty ring means that every earlier message has
  // left, so a message sent at once cannot overtake one that waits.
  std::mutex& sendLock;
  // The pass lock: held by the network thread through each pass (what it
  // was handed, its drain, flush and tick), tried by the application before
  // it reads the receive socket itself. Whoever holds it alone reads the
  // socket and uses networkBuffer and the receive batch.
  std::mutex& passLock;

  // Notices and data for the application, pushed by whoever read them (the
  // network thread, or the application's own read), popped by the
  // application. Every push rings applicationWaker while the application
  // waits (applicationGate).
  MessageRing incoming;
  // The application's messages that did not leave at once, for the network
  // thread to send in order.
  MessageRing outgoing;
  // What the application's own reads of the socket leave to the network
  // thread (everything but data for the application, and what came after
  // it in the same read), tagged with the sender's address.
  MessageRing handed;

  // Whether the application may read the receive socket: set as the
  // network thread starts, from the socket's buffer (it must hold a burst),
  // and constant while it runs; with the buffer's granted bytes.
  bool applicationMayRead = false;
  uint32_t receiveRoom = 0;
  // The real clock's reading (never 0) when the application last read the
  // receive socket dry or ended a wait, 0 before it first did. While it is
  // recent the network thread leaves the socket to the application.
  // Relaxed, as every field of the lease: they decide who waits on the
  // socket, never what a message holds.
  std::atomic<uint32_t> applicationReadAt{0};
  // The datagrams the application has read, and their bytes with the
  // system's cost of each (see kDatagramCost), wrapping; written by the
  // application alone, under the pass lock.
  std::atomic<uint32_t> applicationReads{0};
  std::atomic<uint32_t> applicationBytes{0};
  // The application's reads of the socket (whatever they found) and the
  // waits it began, wrapping: while it makes them, it is reading. And
  // whether a wait is under way: a waiting application reads the socket as
  // soon as a datagram comes.
  std::atomic<uint32_t> applicationCalls{0};
  std::atomic<bool> applicationWaiting{false};
  // applicationReads and applicationBytes as the network thread last looked
  // at them, written by it: an application whose reads since then outgrow
  // the lease wakes it to look again (see socket_lease.h).
  std::atomic<uint32_t> readsSeen{0};
  std::atomic<uint32_t> bytesSeen{0};
  // The network thread's own: the datagrams its drains read since the lease
  // last looked, and their bytes with the system's cost of each. What it
  // reads itself came at the rate that a lease must allow for too.
  uint32_t threadReads = 0;
  uint32_t threadBytes = 0;
  // Whether the network thread's present or next wait leaves the socket to
  // the application: set by it before each wait; it tells an observer who
  // reads the next datagram.
  std::atomic<bool> socketLeftToApplication{false};
  // What the application waits on in tarn_WaitForMessage beside the socket:
  // the endpoints' applicationWaker, copied as the network thread starts.
  Waker applicationWaker;
  WakeGate applicationGate;

  // The network thread's own: the send socket whose room its last flush
  // left frames waiting for (kNoSocket: none). Its wait then also waits for
  // that room, and the messages queued behind them are no work until then.
  SocketHandle roomAwaited = kNoSocket;

  // Running while the role's session runs; its end is the thread's last
  // act, after it released the rings.
  LibraryThread thread;
};

}  // namespace tarn
