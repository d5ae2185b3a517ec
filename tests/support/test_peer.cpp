// The test peer's own frame code and socket handling.
#include "support/test_peer.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/byte_order.h"
#include "platform/clock.h"

namespace tarn::test {
namespace {

// Builds and takes apart frames without calling the library's frame code, and moves them over a
// non-blocking UDP socket owned by each peer. Building goes from a body to its check value and
// through PutFolded into a plain or extended layout; ParseFrame undoes those steps and recomputes
// the check. A TestPeer binds in its constructor, and a failure there shows through IsOpen, so
// callers look at that before they rely on the port. Chosen check values and raw datagrams can be
// sent too, which lets a test hand a receiver damaged or foreign input.
constexpr size_t kFolded = 32;

void PutLe32(Bytes& out, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLe32(const Bytes& in, size_t at) {
  uint32_t v = 0;
  // Each byte is widened before the shift: promoted to int and shifted by 24, it could reach the
  // sign bit.
  for (size_t i = 0; i < 4; ++i) v |= uint32_t{in[at + i]} << (8 * i);
  return v;
}

// Writes the body folded at out[at...] with check and returns the word for
// the header.
uint32_t PutFolded(Bytes& out, size_t at, const Bytes& body, uint32_t check) {
  for (size_t i = 0; i < body.size(); ++i) out[at + i] = body[i];
  // From 32 bytes on, the check travels in the low bits of the first 32 body bytes and the bits it
  // displaces travel in the header word. With body[0] = 0x07 and check bit 0 clear, the byte goes
  // out as 0x06 and bit 0 of saved is set. A shorter body has no room for that, so it stays
  // unchanged and the header takes the check itself.
  if (body.size() < kFolded) return check;
  uint32_t saved = 0;
  for (size_t i = 0; i < kFolded; ++i) {
    if (body[i] & 1u) saved |= 1u << i;
    uint8_t bit = static_cast<uint8_t>((check >> i) & 1u);
    out[at + i] = static_cast<uint8_t>((body[i] & ~1u) | bit);
  }
  return saved;
}

}  // namespace

// The network part is worked out once, on the first call, so a later change of the environment
// variable has no effect. Text without three leading numbers, or with one above 255, leaves
// 127.0.0.
uint32_t LoopbackAddress(uint8_t x) {
  // A test machine (tests/machines) names the network of its links, one
  // address a link, where wine cannot keep loopback addresses apart.
  static const std::array<uint8_t, 3> network = [] {
    std::array<uint8_t, 3> n{127, 0, 0};
    const char* text = std::getenv("TARN_TEST_PEER_NETWORK");
    unsigned a = 0, b = 0, c = 0;
    if (text != nullptr && std::sscanf(text, "%u.%u.%u", &a, &b, &c) == 3 && a < 256 && b < 256 && c < 256) {
      n = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c)};
    }
    return n;
  }();
  const uint8_t bytes[4] = {network[0], network[1], network[2], x};
  uint32_t v = 0;
  // Network order: the first number in the first byte of memory.
  for (size_t i = 0; i < 4; ++i) reinterpret_cast<uint8_t*>(&v)[i] = bytes[i];
  return v;
}

std::string Dotted(uint32_t address) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
         std::to_string(bytes[3]);
}

// i = 300 gives 10.b.1.44. Bits above the lowest 16 are dropped, so 65,536 gives the same address
// as 0.
uint32_t CrowdAddress(uint8_t b, uint32_t i) {
  return MakeAddress(10, b, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i & 0xFF));
}

// Bits enter from the top of each byte, the start value is all ones and nothing is inverted at the
// end, so empty input yields 0xFFFFFFFF.
uint32_t ReferenceCheckValue(const uint8_t* data, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      uint32_t in = (data[i] >> bit) & 1u;
      uint32_t top = crc >> 31;
      crc <<= 1;
      if ((top ^ in) != 0) crc ^= 0x04C11DB7u;
    }
  }
  return crc;
}

Bytes BuildPlainFrame(const Bytes& body) {
  return BuildPlainFrameWithCheck(body, ReferenceCheckValue(body.data(), body.size()));
}

Bytes BuildExtendedFrame(const Bytes& body, bool compressed) {
  return BuildExtendedFrameWithCheck(body, compressed, ReferenceCheckValue(body.data(), body.size()));
}

Bytes BuildPlainFrameWithCheck(const Bytes& body, uint32_t check) {
  Bytes out(body.size() + 4);
  // The word is 0 for a short body whose check is 0, or for a long one whose first 32 bytes are
  // all even, such as 32 zero bytes.
  const uint32_t word = PutFolded(out, 4, body, check);
  // A zero first word marks an extended frame: such a body goes extended,
  // as every sender of the format sends it.
  if (word == 0) return BuildExtendedFrameWithCheck(body, false, check);
  PutLe32(out, 0, word);
  return out;
}

// Layout: four zero bytes, the word from PutFolded, the compressed flag, the header length 10,
// then the body. The flag is only set here, nothing is compressed: the caller passes bytes already
// packed, and BuildExtendedFrame computes the check over them in that form.
Bytes BuildExtendedFrameWithCheck(const Bytes& body, bool compressed, uint32_t check) {
  Bytes out(body.size() + 10);
  PutLe32(out, 0, 0);
  PutLe32(out, 4, PutFolded(out, 10, body, check));
  out[8] = compressed ? 1 : 0;
  out[9] = 10;
  return out;
}

std::optional<ParsedFrame> ParseFrame(const Bytes& datagram) {
  if (datagram.size() < 4) return std::nullopt;
  ParsedFrame frame;
  size_t header = 4;
  uint32_t word = GetLe32(datagram, 0);
  if (word == 0) {
    if (datagram.size() < 10) return std::nullopt;
    frame.extended = true;
    header = datagram[9];
    word = GetLe32(datagram, 4);
    frame.compressed = header > 4 && (datagram[8] & 1u) != 0;
  }
  // A header with no body behind it is not a frame either, so the body below has at least one
  // byte.
  if (datagram.size() <= header) return std::nullopt;
  frame.body.assign(datagram.begin() + static_cast<std::ptrdiff_t>(header), datagram.end());
  uint32_t received = word;
  if (frame.body.size() >= kFolded) {
    // Reverses PutFolded: the low bits yield the check and the header word's bits go back in their
    // place. This must come before the check is recomputed, which covers the restored body.
    received = 0;
    for (size_t i = 0; i < kFolded; ++i) {
      if (frame.body[i] & 1u) received |= 1u << i;
      frame.body[i] = static_cast<uint8_t>((frame.body[i] & ~1u) | ((word >> i) & 1u));
    }
  }
  frame.receivedCheck = received;
  // A mismatch still returns the frame, with intact false, so a test can look at what arrived.
  frame.intact = ReferenceCheckValue(frame.body.data(), frame.body.size()) == received;
  return frame;
}

TestPeer::TestPeer(uint8_t lastOctet, uint16_t port) : address_(LoopbackAddress(lastOctet)) {
  Open(port);
}

TestPeer::TestPeer(EveryAddress, uint16_t port) : address_(kAnyAddress) { Open(port); }

TestPeer::TestPeer(At at, uint16_t port) : address_(at.address) { Open(port); }

void TestPeer::Open(uint16_t port) {
  started_ = SocketStartup() == 0;
  SocketHandle s = kNoSocket;
  if (CreateUdpSocket(&s) != 0) return;
  if (SetNonBlocking(s, true) != 0 || BindSocket(s, address_, port) != 0 ||
      GetLocalPort(s, &port_) != 0) {
    // socket_ is set only after the bind has succeeded, so on this path IsOpen stays false and the
    // destructor does not close the handle a second time.
    CloseSocket(s);
    return;
  }
  SetSocketBufferSize(s, SocketBuffer::kReceive, 1 << 18);
  socket_ = s;
}

bool TestPeer::DistinctLoopbackAddresses() {
  static const bool distinct = [] {
    TestPeer first(2);
    if (!first.IsOpen()) return false;
    // Binding a second address to the port the first one holds succeeds only where the system
    // keeps the addresses apart. The answer is kept for the process, and both probe sockets close
    // when the lambda returns.
    TestPeer second(3, first.Port());
    return second.IsOpen();
  }();
  return distinct;
}

uint32_t TestPeer::SourceAddress() const {
  return DistinctLoopbackAddresses() ? address_ : LoopbackAddress(1);
}

TestPeer::~TestPeer() {
  if (socket_ != kNoSocket) CloseSocket(socket_);
  // Balances the startup in Open, and comes after the close because the socket needs the interface
  // still up.
  if (started_) SocketCleanup();
}

uint32_t TestPeer::Send(const Bytes& body, uint16_t toPort, uint32_t toAddress) {
  return SendRaw(BuildPlainFrame(body), toPort, toAddress);
}

uint32_t TestPeer::SendExtended(const Bytes& body, bool compressed, uint16_t toPort,
                                uint32_t toAddress) {
  return SendRaw(BuildExtendedFrame(body, compressed), toPort, toAddress);
}

uint32_t TestPeer::SendRaw(const Bytes& datagram, uint16_t toPort, uint32_t toAddress) {
  return SendDatagram(socket_, datagram.data(), static_cast<int32_t>(datagram.size()), toAddress,
                      toPort);
}

std::optional<Bytes> TestPeer::ReceiveRaw(uint32_t timeoutMs, uint32_t* sender,
                                          uint16_t* senderPort) {
  if (socket_ == kNoSocket) return std::nullopt;
  // Larger than any UDP payload over IPv4 (65,507 bytes), so no datagram is cut.
  Bytes buffer(70000);
  const uint32_t start = RealClockMs();
  for (;;) {
    // Unsigned subtraction keeps the elapsed time right across a wrap of the clock. With timeoutMs
    // 0 the socket is still looked at, until the clock shows the next millisecond.
    uint32_t elapsed = RealClockMs() - start;
    if (elapsed > timeoutMs) return std::nullopt;
    if (!WaitReadable(socket_, timeoutMs - elapsed)) continue;
    int32_t n = 0;
    uint32_t from = 0;
    uint16_t fromPort = 0;
    // Errors such as a port-unreachable report of an earlier send are
    // skipped; only a datagram ends the wait.
    if (ReceiveDatagram(socket_, buffer.data(), static_cast<int32_t>(buffer.size()), &n, &from,
                        &fromPort) != 0) {
      continue;
    }
    buffer.resize(static_cast<size_t>(n));
    if (sender != nullptr) *sender = from;
    if (senderPort != nullptr) *senderPort = fromPort;
    return buffer;
  }
}

std::optional<PeerFrame> TestPeer::Receive(uint32_t timeoutMs) {
  PeerFrame frame;
  std::optional<Bytes> datagram = ReceiveRaw(timeoutMs, &frame.sender, &frame.senderPort);
  if (!datagram) return std::nullopt;
  std::optional<ParsedFrame> parsed = ParseFrame(*datagram);
  // A datagram too short for a frame is used up and ends the call, even with time left.
  if (!parsed) return std::nullopt;
  static_cast<ParsedFrame&>(frame) = std::move(*parsed);
  return frame;
}

std::optional<PeerFrame> TestPeer::ReceiveWaiting() {
  // Asking first spares an idle call the large buffer and the polling that Receive(0) would do.
  if (socket_ == kNoSocket || PendingDatagramBytes(socket_) == 0) return std::nullopt;
  return Receive(0);
}

}  // namespace tarn::test
