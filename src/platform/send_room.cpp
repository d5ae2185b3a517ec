// The sends that wait for room on a non-blocking socket, the same on every
// target over the halves' TrySendDatagram and WaitWritable, and their test
// hook.
#include <atomic>

#include "platform/clock.h"
#include "platform/socket.h"

namespace tarn {

namespace {
std::atomic<SendRoomFault> roomFault{nullptr};
}  // namespace

// The release store pairs with the acquire loads below, so a thread that sees the hook also sees
// what was written before it was set.
void SetSendRoomFaultForTesting(SendRoomFault fault) { roomFault.store(fault, std::memory_order_release); }

bool SendRoomFaulted(SocketHandle socket) {
  const SendRoomFault fault = roomFault.load(std::memory_order_acquire);
  return fault != nullptr && fault(socket);
}

SocketHandle RoomWaitTarget(SocketHandle socket, uint32_t* timeoutMs) {
  if (socket == kNoSocket || !SendRoomFaulted(socket)) return socket;
  if (*timeoutMs > kRoomWaitSliceMs) *timeoutMs = kRoomWaitSliceMs;
  return kNoSocket;
}

bool SendRoomFaultSet() { return roomFault.load(std::memory_order_acquire) != nullptr; }

bool WaitForRoom(SocketHandle socket, uint32_t start, RoomWaitOver over) {
  // The real clock: the wait is the system's, whatever clock the tests set.
  for (;;) {
    // Unsigned subtraction survives the clock's wrap: start 0xFFFFFFF0 and a reading of 0x10 give
    // 32.
    const uint32_t waited = RealClockMs() - start;
    if (waited >= kSendRoomWaitMs || (over != nullptr && over())) return false;
    // Cannot underflow, since waited is below the bound here; at 995 ms waited, 5 ms remain.
    uint32_t slice = kSendRoomWaitMs - waited;
    if (over != nullptr && slice > kRoomWaitSliceMs) slice = kRoomWaitSliceMs;
    if (SendRoomFaulted(socket)) {
      // The real socket may well be writable, so WaitWritable could return at once and make this
      // loop spin.
      SleepMs(slice);
      continue;
    }
    if (WaitWritable(socket, slice)) return true;
  }
}

uint32_t SendDatagram(SocketHandle socket, const uint8_t* data, int32_t size, uint32_t address,
                      uint16_t port, RoomWaitOver over) {
  // Read once, so that all retries of this datagram share one bound instead of each starting a new
  // one.
  const uint32_t start = RealClockMs();
  uint32_t result =
      SendRoomFaulted(socket) ? kSocketErrorWouldBlock : TrySendDatagram(socket, data, size, address, port);
  // Room reported by the wait can be gone again by the retry, hence a loop; when the wait gives
  // up, result is still 10035.
  while (result == kSocketErrorWouldBlock && WaitForRoom(socket, start, over)) {
    result = TrySendDatagram(socket, data, size, address, port);
  }
  return result;
}

uint32_t SendEachDatagram(SocketHandle socket, OutgoingDatagram* datagrams, uint32_t count,
                          RoomWaitOver over) {
  uint32_t firstError = 0;
  for (uint32_t i = 0; i < count; ++i) {
    OutgoingDatagram& d = datagrams[i];
    d.result = SendDatagram(socket, d.data, d.size, d.address, d.port, over);
    // A failure does not stop the batch: results 0, 10040, 10035 return 10040.
    if (d.result != 0 && firstError == 0) firstError = d.result;
  }
  return firstError;
}

uint32_t SendEachDatagramWhileRoom(SocketHandle socket, OutgoingDatagram* datagrams, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    OutgoingDatagram& d = datagrams[i];
    d.result = SendRoomFaulted(socket) ? kSocketErrorWouldBlock
                                       : TrySendDatagram(socket, d.data, d.size, d.address, d.port);
    // Other errors count as settled: results 0, 10040, 10035 return 2, the index to resume from.
    if (d.result == kSocketErrorWouldBlock) return i;
  }
  return count;
}

}  // namespace tarn
