// The transport as the trace reads it.
#include "transport/transport_trace.h"

#include "diagnostics/trace.h"
#include "platform/byte_order.h"
#include "platform/ipv4_text.h"
#include "platform/socket.h"
#include "transport/frames.h"
#include "transport/transport_result.h"
#include "transport/transport_state.h"

namespace tarn {
namespace {

// The form by the header alone. A header of 5 to 8 bytes puts the flags byte
// inside the folded body; the trace reads it as it arrived.
FrameForm ReceivedForm(const uint8_t* frame, int32_t n) {
  if (n < static_cast<int32_t>(kPlainHeaderLength)) return FrameForm::kUnknown;
  if (LoadU32(frame) != 0) return FrameForm::kPlain;
  if (n < static_cast<int32_t>(kExtendedHeaderLength)) return FrameForm::kUnknown;
  const bool compressed = frame[9] > kPlainHeaderLength && (frame[8] & kFrameCompressed) != 0;
  return compressed ? FrameForm::kCompressed : FrameForm::kExtended;
}

Rejection RejectionOf(uint32_t result, uint32_t address) {
  // A failed read has no sender; a datagram too long for the packet buffer
  // fails there with the same number as a body too long for the caller.
  if (address == 0) return result == kMsgTooBig ? Rejection::kSize : Rejection::kSocketError;
  switch (result) {
    case kSenderFiltered: return Rejection::kFilter;
    case kBadFrame: return Rejection::kCheckValue;
    case kCompressionOff: return Rejection::kCompressionOff;
    case kKeyedCheckFailed: return Rejection::kKeyedCheck;
    case kMsgTooBig: return Rejection::kRoom;
    default: return Rejection::kSocketError;
  }
}

}  // namespace

void TraceReceivedFrame(uint32_t result, const uint8_t* frame, int32_t n, uint32_t address,
                        uint16_t port, const uint8_t* message, uint32_t length) {
  if (result != 0) {
    TraceFrameRejected(address, port, RejectionOf(result, address), result);
    return;
  }
  TraceFrameReceived(address, port, FrameFormName(ReceivedForm(frame, n)), message, length);
}

void TraceEndpointsOpen() {
  const TransportState& t = transportState;
  char local[kIpv4TextSize];
  FormatAddress(t.localAddress, local);
  uint16_t port = 0;
  GetLocalPort(t.receiveSocket, &port);
  TraceState("endpoints open on %s:%u, sending to port %u, %s", local, port, t.destinationPort,
             t.compressionAvailable != 0 ? "compression plug-in loaded" : "no compression plug-in");
}

void TracePeerProven(uint32_t address, PeerRole role) {
  char text[kIpv4TextSize];
  FormatAddress(address, text);
  TraceState("%s %s proven", role == PeerRole::kHost ? "host" : "client", text);
}

}  // namespace tarn
