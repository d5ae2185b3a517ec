// The application's end of an outgoing ring. A message leaves at once, on
// the calling thread, when nothing waits ahead of it and no flush runs: it
// then costs no wake-up of the network thread. Otherwise, or when the
// socket has no room, it waits in the ring and the network thread is woken
// to send what waits, in order.
#pragma once

#include <cstdint>
#include <mutex>

#include "queue/message_ring.h"
#include "threads/library_thread.h"

namespace tarn {

// Sends the message at once: kSocketErrorWouldBlock when it did not leave
// (and was not traced), anything else when it went or was refused for good.
using SendMessageAtOnce = uint32_t (*)(const uint8_t* message, uint32_t length, uint32_t address);

// The send lock orders the two paths: the network thread holds it from its
// flush's first pop until that flush's last send, and the application
// thread only tries it, so that it never waits: held, the message queues.
// Under it an empty ring means that every earlier message has left, so a
// message sent at once cannot overtake one that waits.
void SendOrQueue(const uint8_t* message, uint32_t length, uint32_t address, MessageRing& ring,
                 std::mutex& sendLock, LibraryThread& thread, SendMessageAtOnce send);

}  // namespace tarn
