// The frame receive's expansion path with the shipped plug-in loaded, on
// arbitrary frames. The first input byte chooses the form: bit 0 gives the
// frame a correct check value (so the body reaches the expansion), bit 1
// sets the compressed flag, bit 2 makes it a plain frame, bits 3-7 pick the
// caller's room. The rest is the body. Whatever comes, the receive either
// fails with all outputs 0 or yields a body within the room, and yields the
// same over any stale memory.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cmprss.h"
#include "platform/byte_order.h"
#include "transport/check_value.h"
#include "transport/frames.h"
#include "transport/transport_state.h"

namespace {

using tarn::transportState;

constexpr uint32_t kPacketRoom = 65536 + 16;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Puts the frame for the body into the packet buffer; returns its length.
int32_t BuildFrame(const uint8_t* body, size_t n, bool extended, bool compressed, bool intact) {
  uint8_t* frame = transportState.packetBuffer;
  const size_t header = extended ? tarn::kExtendedHeaderLength : tarn::kPlainHeaderLength;
  std::memcpy(frame + header, body, n);
  uint32_t check = tarn::Crc32Mpeg2(body, n);
  if (!intact) check ^= 0x1u;
  uint32_t word = check;
  if (n >= tarn::kFoldedBytes) {
    word = 0;
    for (uint32_t i = 0; i < tarn::kFoldedBytes; ++i) {
      uint8_t& b = frame[header + i];
      word |= uint32_t{b & 1u} << i;
      b = static_cast<uint8_t>((b & 0xFEu) | ((check >> i) & 1u));
    }
  }
  if (extended) {
    tarn::StoreU32(frame, 0);
    tarn::StoreU32(frame + 4, word);
    frame[8] = compressed ? tarn::kFrameCompressed : 0;
    frame[9] = static_cast<uint8_t>(tarn::kExtendedHeaderLength);
  } else {
    tarn::StoreU32(frame, word);
  }
  return static_cast<int32_t>(header + n);
}

struct Outcome {
  uint32_t result = 0;
  uint32_t sender = 0;
  uint16_t port = 0;
  uint32_t body = 0;
  std::vector<uint8_t> bytes;
};

// One receive of the frame in the packet buffer, with the receive buffer and
// the plug-in's output area holding stale bytes of the given value.
Outcome ReceiveOver(uint8_t stale, int32_t length, int32_t room, std::vector<uint8_t>& buffer) {
  std::memset(buffer.data(), stale, buffer.size());
  std::memset(transportState.compressionBuffer, stale, sizeof transportState.compressionBuffer);
  // As a read of the receive socket hands the datagram on.
  const tarn::ReceivedDatagram entry{transportState.packetBuffer,
                                     static_cast<int32_t>(transportState.packetBufferSize), length,
                                     0x0100007Fu, 4000, 0};
  const tarn::ReceiveResult received = tarn::AcceptReceivedDatagram(entry, buffer.data(), room);
  Outcome out;
  out.result = received.result;
  out.sender = received.senderAddress;
  out.port = received.senderPort;
  out.body = received.bodyLength;
  if (out.result == 0 && out.body <= static_cast<uint32_t>(room)) {
    out.bytes.assign(buffer.begin(), buffer.begin() + out.body);
  }
  return out;
}

}  // namespace

// Beyond the bounds, the oracle: what a frame expands to depends on the frame
// alone, never on what earlier datagrams left in memory, so the same frame
// received over two different stale fills gives the same result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> packet(kPacketRoom);
  static std::vector<uint8_t> buffer(65536);
  if (size < 1) return 0;
  transportState.packetBuffer = packet.data();
  transportState.packetBufferSize = 65536;
  transportState.expandEntry = &expand_buffer;
  transportState.compressionAvailable = 1;

  const uint8_t mode = data[0];
  const size_t n = size - 1 > 65000 ? 65000 : size - 1;
  const int32_t length =
      BuildFrame(data + 1, n, (mode & 4) == 0, (mode & 2) != 0, (mode & 1) != 0);
  const int32_t rooms[] = {65536, 1, 31, 32, 100, 1200, 4096, 65535};
  const int32_t room = rooms[(mode >> 3) % 8];

  const Outcome first = ReceiveOver(0x00, length, room, buffer);
  if (first.result == 0) {
    Check(first.sender == 0x0100007Fu && first.port == 4000);
    Check(first.body <= static_cast<uint32_t>(room));
  } else {
    Check(first.sender == 0 && first.port == 0 && first.body == 0);
  }
  const Outcome second = ReceiveOver(0xA7, length, room, buffer);
  Check(second.result == first.result && second.sender == first.sender &&
        second.port == first.port && second.body == first.body && second.bytes == first.bytes);
  return 0;
}
