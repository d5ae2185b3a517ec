// The send that waits for room on a non-blocking socket, the same on every
// target over the halves' TrySendDatagram and WaitWritable.
#include "platform/clock.h"
#include "platform/socket.h"

namespace tarn {

uint32_t SendDatagram(SocketHandle socket, const uint8_t* data, int32_t size, uint32_t address,
                      uint16_t port) {
  uint32_t result = TrySendDatagram(socket, data, size, address, port);
  if (result != kSocketErrorWouldBlock) return result;
  // The real clock: the wait is the system's, whatever clock the tests set.
  const uint32_t start = RealClockMs();
  for (;;) {
    const uint32_t waited = RealClockMs() - start;
    if (waited >= kSendRoomWaitMs || !WaitWritable(socket, kSendRoomWaitMs - waited)) return result;
    result = TrySendDatagram(socket, data, size, address, port);
    if (result != kSocketErrorWouldBlock) return result;
  }
}

}  // namespace tarn
