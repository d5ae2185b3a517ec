// The application's send: at once, or through the outgoing ring.
#include "messaging/send_or_queue.h"

#include "platform/socket.h"

namespace tarn {

void SendOrQueue(const uint8_t* message, uint32_t length, uint32_t address, MessageRing& ring,
                 std::mutex& sendLock, LibraryThread& thread, SendMessageAtOnce send) {
  {
    std::unique_lock<std::mutex> hold(sendLock, std::try_to_lock);
    if (hold.owns_lock() && RingDrained(ring) && send(message, length, address) != kSocketErrorWouldBlock) {
      return;
    }
  }
  if (PushMessage(message, length, ring, address)) WakeForQueuedWork(thread);
}

}  // namespace tarn
