// The application's frame buffer and the send that never waits.
#include "transport/send_at_once.h"

#include <atomic>
#include <new>

#include "diagnostics/trace.h"
#include "platform/socket.h"
#include "transport/compressor.h"
#include "transport/frames.h"
#include "transport/transport_state.h"

namespace tarn {
namespace {

// Builds a frame in a buffer of its own and tries to send it once. Both public senders take the
// buffer from FrameBuffer, let a frame builder fill it and hand the outcome to SendAtOnce, which
// sends and traces. The buffer is one static record without a lock, so sending, creating and
// destroying must not overlap.
struct ApplicationFrameBuffer {
  uint8_t* bytes = nullptr;
  uint32_t room = 0;
};

ApplicationFrameBuffer& Buffer() {
  static ApplicationFrameBuffer buffer;
  return buffer;
}

std::atomic<SendAtOnceFault> fault{nullptr};

// The buffer, when it holds any frame of the endpoints as they are now.
uint8_t* FrameBuffer() {
  const ApplicationFrameBuffer& b = Buffer();
  // A buffer made for smaller frames is refused, not overrun: with room 512 and FrameRoom() 1024
  // this gives null, and the sender reports would-block.
  return b.bytes != nullptr && FrameRoom() != 0 && b.room >= FrameRoom() ? b.bytes : nullptr;
}

uint32_t SendAtOnce(const BuiltFrame& frame, const uint8_t* message, uint32_t length,
                    uint32_t address) {
  const TransportState& t = transportState;
  uint32_t result = frame.result;
  // Without bytes there is nothing to send; the builder's own result stands and is still traced if
  // the frame asks for it.
  if (frame.bytes != nullptr) {
    const SendAtOnceFault f = fault.load(std::memory_order_acquire);
    if (f != nullptr && f()) return kSocketErrorWouldBlock;
    result = TrySendDatagram(t.sendSocket, frame.bytes, frame.size, address, t.destinationPort);
    if (result == kSocketErrorWouldBlock) return result;
  }
  if (frame.traced && Observing()) {
    TraceFrameSent(address, t.destinationPort, FrameFormName(frame.form), message, length, result);
  }
  return result;
}

}  // namespace

bool CreateApplicationFrameBuffer() {
  // Released first, so a second call does not leak the old buffer, and a failure below leaves none
  // behind.
  DestroyApplicationFrameBuffer();
  const uint32_t room = FrameRoom();
  if (room == 0) return false;
  ApplicationFrameBuffer& b = Buffer();
  b.bytes = new (std::nothrow) uint8_t[room];
  if (b.bytes == nullptr) return false;
  b.room = room;
  return true;
}

void DestroyApplicationFrameBuffer() {
  ApplicationFrameBuffer& b = Buffer();
  delete[] b.bytes;
  b.bytes = nullptr;
  b.room = 0;
}

uint32_t SendPlainFrameAtOnce(const uint8_t* data, int32_t size, uint32_t address) {
  uint8_t* buffer = FrameBuffer();
  if (buffer == nullptr) return kSocketErrorWouldBlock;
  const BuiltFrame frame = BuildPlainFrame(buffer, data, size, address);
  return SendAtOnce(frame, data, static_cast<uint32_t>(size), address);
}

uint32_t SendCompressedOrPlainAtOnce(const uint8_t* message, uint32_t length, uint32_t address,
                                     uint32_t serverCompression) {
  uint8_t* buffer = FrameBuffer();
  if (buffer == nullptr) return kSocketErrorWouldBlock;
  const BuiltFrame frame = BuildCompressedOrPlain(buffer, message, length, address, serverCompression);
  return SendAtOnce(frame, message, length, address);
}

void SetSendAtOnceFaultForTesting(SendAtOnceFault f) { fault.store(f, std::memory_order_release); }

}  // namespace tarn
