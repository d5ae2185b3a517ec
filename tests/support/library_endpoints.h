// Opens the library's endpoints for a test and waits for frames on them with
// bounded waits. The library's state is process-wide: one at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/socket.h"
#include "transport/endpoints.h"
#include "transport/frames.h"
#include "transport/transport_state.h"

namespace tarn::test {

struct ReceivedFrame {
  uint32_t result = 0;
  uint32_t sender = 0;
  uint16_t senderPort = 0;
  uint32_t length = 0;
  std::vector<uint8_t> body;
};

// Endpoints on a receive port of the system's choice (or the given one),
// sending to destinationPort; closed again on destruction.
class LibraryEndpoints {
 public:
  explicit LibraryEndpoints(uint16_t destinationPort, uint32_t bindMode = kBindFixed,
                            uint16_t receivePort = 0)
      : port_(receivePort) {
    openResult_ = OpenEndpoints(bindMode, &port_, destinationPort);
    if (openResult_ == 0) GetLocalPort(transportState.receiveSocket, &port_);
  }
  ~LibraryEndpoints() {
    if (openResult_ == 0) CloseEndpoints();
  }
  LibraryEndpoints(const LibraryEndpoints&) = delete;
  LibraryEndpoints& operator=(const LibraryEndpoints&) = delete;

  uint32_t OpenResult() const { return openResult_; }
  // The port the receive socket is bound to.
  uint16_t ReceivePort() const { return port_; }

 private:
  uint16_t port_ = 0;
  uint32_t openResult_ = 0;
};

// Waits up to timeoutMs for waiting bytes, then makes one ReceiveFrame.
// result 0 with sender 0 when nothing came.
inline ReceivedFrame ReceiveWithin(uint32_t timeoutMs, int32_t room = 65536) {
  ReceivedFrame frame;
  const uint32_t start = RealClockMs();
  while (PendingBytes() == 0) {
    if (RealClockMs() - start > timeoutMs) return frame;
    SleepMs(1);
  }
  frame.body.resize(65536 + 16);
  const ReceiveResult received = ReceiveFrame(frame.body.data(), room);
  frame.result = received.result;
  frame.sender = received.senderAddress;
  frame.senderPort = received.senderPort;
  frame.length = received.bodyLength;
  frame.body.resize(frame.length);
  return frame;
}

}  // namespace tarn::test
