// Frame echo for the exchange between the Linux and the Windows build: opens
// the endpoints (receive port, destination port from the command line) and
// sends every intact frame's body back to its sender as a plain frame, until
// a one-byte body 0xFF arrives or the time limit passes.
//   tarn_frame_echo RECEIVE_PORT DESTINATION_PORT TIME_LIMIT_MS
// Exit status 0 after the stop frame, 1 at the time limit, 2 on bad use.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/clock.h"
#include "transport/endpoints.h"
#include "transport/frames.h"

int main(int argc, char** argv) {
  using namespace tarn;
  if (argc != 4) return 2;
  uint16_t receivePort = static_cast<uint16_t>(std::atoi(argv[1]));
  const uint16_t destinationPort = static_cast<uint16_t>(std::atoi(argv[2]));
  const uint32_t limitMs = static_cast<uint32_t>(std::atol(argv[3]));
  if (OpenEndpoints(kBindFixed, &receivePort, destinationPort) != 0) return 2;

  std::vector<uint8_t> buffer(65536);
  const uint32_t start = NowMs();
  int status = 1;
  while (status == 1 && NowMs() - start < limitMs) {
    while (PendingBytes() > 0) {
      const ReceiveResult received = ReceiveFrame(buffer.data(), static_cast<int32_t>(buffer.size()));
      const uint32_t sender = received.senderAddress;
      const uint32_t length = received.bodyLength;
      if (sender == 0) continue;
      if (length == 1 && buffer[0] == 0xFF) {
        status = 0;
        break;
      }
      SendPlainFrame(buffer.data(), static_cast<int32_t>(length), sender);
    }
    SleepMs(2);
  }
  CloseEndpoints();
  return status;
}
