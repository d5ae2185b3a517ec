// Building, sending, receiving and checking frames.
//
// The builders copy the body to offset 10 of their buffer whatever the
// frame, so that a plain frame (header at 6, sent from 6) can become an
// extended one (header at 0, sent from 0) without moving the body.
#include "transport/frames.h"

#include <cstring>

#include "diagnostics/trace.h"
#include "platform/byte_order.h"
#include "platform/socket.h"
#include "transport/endpoints.h"
#include "transport/filter.h"
#include "transport/keyed_check.h"
#include "transport/peer_keys.h"
#include "transport/room_wait_limit.h"
#include "transport/transport_result.h"
#include "transport/transport_state.h"
#include "transport/transport_trace.h"

namespace tarn {
namespace {

// Hides the check value in the low bits of the first 32 body bytes and
// returns the bits it replaced; a shorter body keeps its bytes and the check
// value itself is the stored word.
uint32_t Fold(uint8_t* body, int32_t size, uint32_t check) {
  if (size < static_cast<int32_t>(kFoldedBytes)) return check;
  uint32_t saved = 0;
  for (uint32_t i = 0; i < kFoldedBytes; ++i) {
    saved |= uint32_t{body[i] & 1u} << i;
    body[i] = static_cast<uint8_t>((body[i] & 0xFEu) | ((check >> i) & 1u));
  }
  return saved;
}

// Whether a frame carries the check that the peer's key asks for, the plain
// one whatever is held (for whoever holds the address now), or the keyed one
// whenever a key is held, before frames to the peer go keyed (the client's
// hello that confirms the key).
enum class CheckChoice { kAsHeld, kPlain, kKeyedWhenHeld };

// The plain check passed where the keyed one was due: a refusal whose body
// may still be handed on (PlainFromProvenHandler).
constexpr uint32_t kPlainFromProven = ~uint32_t{0};

// Copies the body to offset 10 of buffer with its check value folded in and
// returns the word that the header stores. A peer that holds a key with
// this process gets the keyed check in the same place.
uint32_t CopyBody(uint8_t* buffer, const uint8_t* data, int32_t size, uint32_t address,
                  CheckChoice choice) {
  uint8_t* body = buffer + kExtendedHeaderLength;
  const PeerCheck peer = choice == CheckChoice::kPlain ? PeerCheck{} : FindPeerCheck(address);
  uint32_t check = 0;
  if (peer.sendKeyed || (choice == CheckChoice::kKeyedWhenHeld && peer.keyed)) {
    check = CutToCheckWord(CopyWithSipHash24(peer.key, body, 0, data, static_cast<size_t>(size)));
  } else {
    check = CopyWithCrc32Mpeg2(body, data, static_cast<size_t>(size));
  }
  return Fold(body, size, check);
}

// The frame's flags byte. With a header shorter than 9 bytes, byte 8 lies
// in the body and counts as restored.
uint8_t FlagsByte(const uint8_t* frame, const uint8_t* buffer, int32_t headerLength) {
  return headerLength > 8 ? frame[8] : buffer[8 - headerLength];
}

// Whether the frame's restored body is compressed: never for a plain header.
bool Compressed(const uint8_t* frame, const uint8_t* buffer, int32_t headerLength) {
  return headerLength > static_cast<int32_t>(kPlainHeaderLength) &&
         (FlagsByte(frame, buffer, headerLength) & kFrameCompressed) != 0;
}

// Whether a frame that passed the keyed check proves its sender.
bool Proves(const uint8_t* buffer, int32_t size, const CheckKey& key) {
  const HelloHandlers* hellos = Hellos();
  return hellos == nullptr || hellos->proves(buffer, static_cast<uint32_t>(size), key);
}

// Whether the restored body of size bytes in buffer, whose keyed check is
// keyed, from an address that holds a key with this process, passes its
// check: 0, or why it is refused. The peer passes with the keyed check, which
// proves it on its first keyed frame other than an asking hello; until then
// the plain check still passes.
uint32_t CheckBody(const uint8_t* buffer, int32_t size, uint32_t received, uint32_t keyed,
                   const PeerCheck& peer, uint32_t address) {
  if (keyed == received) {
    if (!peer.proven && Proves(buffer, size, peer.key) && MarkPeerProven(address) && Observing()) {
      TracePeerProven(address, peer.role);
    }
    return 0;
  }
  const bool plainPasses = Crc32Mpeg2(buffer, static_cast<size_t>(size)) == received;
  if (peer.proven) return plainPasses ? kPlainFromProven : kKeyedCheckFailed;
  return plainPasses ? 0 : kBadFrame;
}

// Whether the restored body of size bytes in buffer, which failed the plain
// check from an address that holds no key, is a hello with the keyed check of
// the key its answer gave: the key is then held, frames to the address go
// keyed from now on, and the hello is taken.
bool TakesKeyedHello(const uint8_t* buffer, int32_t size, uint32_t received, uint32_t address) {
  const HelloHandlers* hellos = Hellos();
  return hellos != nullptr && hellos->takeKeyedHello(buffer, static_cast<uint32_t>(size), received, address);
}

// The extended header in front of the body at offset 10 of buffer.
BuiltFrame ExtendedFrameAt(uint8_t* buffer, int32_t size, uint32_t storedWord, uint8_t flags) {
  StoreU32(buffer, 0);
  StoreU32(buffer + 4, storedWord);
  buffer[8] = flags;
  buffer[9] = static_cast<uint8_t>(kExtendedHeaderLength);
  BuiltFrame frame;
  frame.bytes = buffer;
  frame.size = size + static_cast<int32_t>(kExtendedHeaderLength);
  frame.form = FrameForm::kExtended;
  return frame;
}

bool FitsPacketBuffer(int32_t size, uint32_t headerLength) {
  return int64_t{size} <= int64_t{transportState.packetBufferSize} - int64_t{headerLength};
}

// Why a nonempty body cannot go in a frame with this header, in the order
// the senders test it; 0 when it can.
uint32_t Refusal(int32_t size, uint32_t address, uint32_t headerLength) {
  if (size < 0) return kBadFrame;
  if (address == 0) return kAddrNotAvail;
  if (transportState.packetBuffer == nullptr) return kNotOpen;
  if (!FitsPacketBuffer(size, headerLength)) return kMsgTooBig;
  return 0;
}

BuiltFrame Refused(uint32_t result) {
  BuiltFrame frame;
  frame.result = result;
  return frame;
}

// A refused receive: the reason, and no sender, port or body.
ReceiveResult RefusedReceive(uint32_t result) {
  ReceiveResult refused;
  refused.result = result;
  return refused;
}

// What the read of a datagram gives: the receive's result and, for an intact
// plain frame from a proven peer's address, the length of its body, whole in
// the caller's buffer, which the PlainFromProvenHandler hears once the
// refusal is traced (a handler that sends builds in the packet buffer, where
// the datagram may lie, and its lines come after the refusal's).
struct ReadFrame {
  // Not explicit: every refusal of the read converts.
  ReadFrame(ReceiveResult read, uint32_t plainFromProven = 0)
      : received(read), handOn(plainFromProven) {}
  ReceiveResult received;
  uint32_t handOn;
};

// The header, the check, the unfolding and the expansion of a datagram of n
// bytes from an unfiltered sender, read into frame.
ReadFrame ReadFrameAt(const uint8_t* frame, int32_t n, uint32_t address, uint16_t port,
                      uint8_t* buffer, int32_t room, Expansion expansion) {
  TransportState& t = transportState;
  // Every length test comes before the first read it guards.
  if (n < static_cast<int32_t>(kPlainHeaderLength)) return RefusedReceive(kBadFrame);
  const bool plain = (frame[0] | frame[1] | frame[2] | frame[3]) != 0;
  int32_t headerLength = static_cast<int32_t>(kPlainHeaderLength);
  uint32_t storedWord = 0;
  if (plain) {
    storedWord = LoadU32(frame);
  } else {
    if (n < static_cast<int32_t>(kExtendedHeaderLength)) return RefusedReceive(kBadFrame);
    headerLength = frame[9];
    storedWord = LoadU32(frame + 4);
  }
  if (n <= headerLength) return RefusedReceive(kBadFrame);
  const int32_t bodySize = n - headerLength;
  if (room < bodySize) return RefusedReceive(kMsgTooBig);

  const uint8_t* body = frame + headerLength;
  uint32_t receivedCheck = storedWord;
  int32_t restored = 0;
  if (bodySize >= static_cast<int32_t>(kFoldedBytes)) {
    receivedCheck = 0;
    for (uint32_t i = 0; i < kFoldedBytes; ++i) {
      uint8_t x = body[i];
      receivedCheck |= uint32_t{x & 1u} << i;
      buffer[i] = static_cast<uint8_t>((x & 0xFEu) | ((storedWord >> i) & 1u));
    }
    restored = static_cast<int32_t>(kFoldedBytes);
  }
  const size_t rest = static_cast<size_t>(bodySize - restored);
  const PeerCheck peer = FindPeerCheck(address);
  if (!peer.keyed) {
    // The plain check during the one copy, as every peer without a key
    // has it.
    const uint32_t check = CopyUpdateCrc32Mpeg2(
        UpdateCrc32Mpeg2(kCrc32Mpeg2Initial, buffer, static_cast<size_t>(restored)),
        buffer + restored, body + restored, rest);
    const bool taken = check == receivedCheck || (!Compressed(frame, buffer, headerLength) &&
                                                  TakesKeyedHello(buffer, bodySize, receivedCheck, address));
    if (!taken) return RefusedReceive(kBadFrame);
  } else {
    const uint32_t keyed = CutToCheckWord(CopyWithSipHash24(
        peer.key, buffer, static_cast<size_t>(restored), body, static_cast<size_t>(bodySize)));
    if (const uint32_t refused = CheckBody(buffer, bodySize, receivedCheck, keyed, peer, address)) {
      if (refused != kPlainFromProven) return RefusedReceive(refused);
      // Refused all the same; its body is handed on only when it is whole
      // as it stands (never expanded for whoever sent it).
      const bool whole = !Compressed(frame, buffer, headerLength);
      return ReadFrame(RefusedReceive(kKeyedCheckFailed), whole ? static_cast<uint32_t>(bodySize) : 0);
    }
  }

  if (headerLength > static_cast<int32_t>(kPlainHeaderLength)) {
    uint8_t flags = FlagsByte(frame, buffer, headerLength);
    if ((flags & kFrameCompressed) != 0) {
      if (expansion == Expansion::kRefuse || t.compressionAvailable == 0 ||
          t.expandEntry == nullptr) {
        return RefusedReceive(kCompressionOff);
      }
      // The plug-in is given no input length and may read the whole window;
      // what lies behind the body must not be what earlier datagrams left
      // there, or a peer could read another peer's bytes back.
      if (bodySize < static_cast<int32_t>(kExpansionWindow)) {
        std::memset(buffer + bodySize, 0, kExpansionWindow - static_cast<uint32_t>(bodySize));
      }
      int32_t expanded = t.expandEntry(buffer, t.compressionBuffer, kCompressionBufferSize);
      // A plug-in that breaks its contract must not make the copy leave the
      // caller's room: such an expansion counts as a damaged frame.
      if (expanded < 0 || expanded > static_cast<int32_t>(kCompressionBufferSize) ||
          expanded > room) {
        return RefusedReceive(kBadFrame);
      }
      std::memcpy(buffer, t.compressionBuffer, static_cast<size_t>(expanded));
      return ReceiveResult{0, address, port, static_cast<uint32_t>(expanded)};
    }
  }
  return ReceiveResult{0, address, port, static_cast<uint32_t>(bodySize)};
}

}  // namespace

const char* FrameFormName(FrameForm form) {
  switch (form) {
    case FrameForm::kPlain: return "plain";
    case FrameForm::kExtended: return "extended";
    case FrameForm::kCompressed: return "compressed";
    case FrameForm::kUnknown: break;
  }
  return "-";
}

// A plain frame whose header word would be 0 goes in the extended form, 6
// bytes longer. The messages too long for that form in one datagram have a
// length field whose high byte (body byte 3) is odd, so bit 0 of their first
// 32 bytes is never clear in all of them: they always go plain, and
// LongestPlainBody holds for every message.
constexpr uint32_t kFirstOnlyPlain = kMaxUdpPayload - kExtendedHeaderLength + 1;
constexpr uint32_t kLastOnlyPlain = kMaxUdpPayload - kPlainHeaderLength;
static_assert(kFirstOnlyPlain >> 8 == kLastOnlyPlain >> 8 && (kLastOnlyPlain >> 8) % 2 == 1);

uint32_t LongestPlainBody() {
  const TransportState& t = transportState;
  uint32_t frame = kMaxUdpPayload;
  if (t.packetBuffer != nullptr && t.packetBufferSize < frame) frame = t.packetBufferSize;
  return frame - kPlainHeaderLength;
}

uint32_t FrameRoom() {
  const TransportState& t = transportState;
  return t.packetBuffer == nullptr ? 0 : t.packetBufferSize + kPacketBufferSlack;
}

namespace {

BuiltFrame BuildPlain(uint8_t* buffer, const uint8_t* data, int32_t size, uint32_t address,
                      CheckChoice choice) {
  if (size == 0) return {};
  if (const uint32_t refusal = Refusal(size, address, kPlainHeaderLength)) return Refused(refusal);
  const uint32_t headerWord = CopyBody(buffer, data, size, address, choice);
  BuiltFrame frame;
  if (headerWord == 0) {
    frame = ExtendedFrameAt(buffer, size, 0, 0);
  } else {
    uint8_t* start = buffer + (kExtendedHeaderLength - kPlainHeaderLength);
    StoreU32(start, headerWord);
    frame.bytes = start;
    frame.size = size + static_cast<int32_t>(kPlainHeaderLength);
    frame.form = FrameForm::kPlain;
  }
  frame.traced = true;
  return frame;
}

}  // namespace

BuiltFrame BuildPlainFrame(uint8_t* buffer, const uint8_t* data, int32_t size, uint32_t address) {
  return BuildPlain(buffer, data, size, address, CheckChoice::kAsHeld);
}

BuiltFrame BuildExtendedFrame(uint8_t* buffer, const uint8_t* data, int32_t size, uint32_t address,
                              uint32_t compressed) {
  if (size == 0) return {};
  if (const uint32_t refusal = Refusal(size, address, kExtendedHeaderLength)) return Refused(refusal);
  const uint32_t checkWord = CopyBody(buffer, data, size, address, CheckChoice::kAsHeld);
  return ExtendedFrameAt(buffer, size, checkWord, compressed != 0 ? kFrameCompressed : 0);
}

namespace {

bool NoWait() { return true; }

uint32_t SendBuilt(const BuiltFrame& frame, const uint8_t* message, uint32_t length,
                   uint32_t address, RoomWaitOver waitOver) {
  const TransportState& t = transportState;
  uint32_t result = frame.result;
  if (frame.bytes != nullptr) {
    result = SendDatagram(t.sendSocket, frame.bytes, frame.size, address, t.destinationPort,
                          waitOver);
  }
  if (frame.traced && Observing()) {
    TraceFrameSent(address, t.destinationPort, FrameFormName(frame.form), message, length, result);
  }
  return result;
}

// A frame for a message that its own cadence repeats: a full socket costs
// it one try.
uint32_t SendWithoutWaiting(const uint8_t* data, int32_t size, uint32_t address, CheckChoice choice) {
  const BuiltFrame frame = BuildPlain(transportState.packetBuffer, data, size, address, choice);
  return SendBuilt(frame, data, static_cast<uint32_t>(size), address, NoWait);
}

}  // namespace

uint32_t SendBuiltFrame(const BuiltFrame& frame, const uint8_t* message, uint32_t length,
                        uint32_t address) {
  return SendBuilt(frame, message, length, address, RoomWaitLimitPassed);
}

uint32_t SendPlainFrame(const uint8_t* data, int32_t size, uint32_t address) {
  const BuiltFrame frame = BuildPlainFrame(transportState.packetBuffer, data, size, address);
  return SendBuiltFrame(frame, data, static_cast<uint32_t>(size), address);
}

uint32_t SendPlainFrameWithoutWaiting(const uint8_t* data, int32_t size, uint32_t address) {
  return SendWithoutWaiting(data, size, address, CheckChoice::kAsHeld);
}

uint32_t SendFrameWithPlainCheck(const uint8_t* data, int32_t size, uint32_t address) {
  return SendWithoutWaiting(data, size, address, CheckChoice::kPlain);
}

uint32_t SendFrameKeyedWhenHeld(const uint8_t* data, int32_t size, uint32_t address) {
  return SendWithoutWaiting(data, size, address, CheckChoice::kKeyedWhenHeld);
}

uint32_t SendExtendedFrame(const uint8_t* data, int32_t size, uint32_t address, uint32_t compressed) {
  const BuiltFrame frame =
      BuildExtendedFrame(transportState.packetBuffer, data, size, address, compressed);
  return SendBuiltFrame(frame, data, static_cast<uint32_t>(size), address);
}

ReceiveResult ReceiveFrame(uint8_t* buffer, int32_t room, Expansion expansion) {
  TransportState& t = transportState;
  if (t.packetBuffer == nullptr) return RefusedReceive(kNotOpen);

  ReceivedDatagram entry{t.packetBuffer, static_cast<int32_t>(t.packetBufferSize), 0, 0, 0, 0};
  entry.result = ReceiveDatagram(t.receiveSocket, entry.buffer, entry.room, &entry.received,
                                 &entry.address, &entry.port);
  if (entry.result == kWouldBlock) return {};
  return AcceptReceivedDatagram(entry, buffer, room, expansion);
}

ReceiveResult AcceptReceivedDatagram(const ReceivedDatagram& entry, uint8_t* buffer, int32_t room,
                                     Expansion expansion) {
  ReadFrame read = RefusedReceive(entry.result);
  if (entry.result == 0) {
    read = IsFiltered(entry.address) ? RefusedReceive(kSenderFiltered)
                                     : ReadFrameAt(entry.buffer, entry.received, entry.address,
                                                   entry.port, buffer, room, expansion);
  }
  const ReceiveResult& received = read.received;
  if (Observing()) {
    TraceReceivedFrame(received.result, entry.buffer, entry.received, entry.address, entry.port,
                       buffer, received.bodyLength);
  }
  const PlainFromProvenHandler handler = read.handOn != 0 ? PlainFromProven() : nullptr;
  if (handler != nullptr) handler(buffer, read.handOn, entry.address);
  return received;
}

}  // namespace tarn
