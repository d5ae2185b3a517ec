// The wire-level test peer: a UDP socket on 127.0.0.X that speaks the frame
// format with its own code (bitwise CRC, its own folding), so that tests can
// check the library against an independent reading of the format and play
// several clients from distinct loopback addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/socket.h"

namespace tarn::test {

using Bytes = std::vector<uint8_t>;

// 127.0.0.x in network byte order.
uint32_t LoopbackAddress(uint8_t x);

// a.b.c.d of an address in network byte order, as TARN_BIND and
// tarn_InitTCPIP take it and the join log writes it.
std::string Dotted(uint32_t address);

// The i-th address of the block 10.b.0.0/16, network byte order: a source of
// its own for each of up to 65,536 forged senders that never need a socket.
uint32_t CrowdAddress(uint8_t b, uint32_t i);

// CRC-32/MPEG-2, bit by bit.
uint32_t ReferenceCheckValue(const uint8_t* data, size_t n);

// A body whose folded first word would be 0 (which marks an extended frame)
// goes as an uncompressed extended frame, as the library sends it.
Bytes BuildPlainFrame(const Bytes& body);
Bytes BuildExtendedFrame(const Bytes& body, bool compressed);
// The same frames with another check in place of the plain one (a keyed
// peer's, or a forger's).
Bytes BuildPlainFrameWithCheck(const Bytes& body, uint32_t check);
Bytes BuildExtendedFrameWithCheck(const Bytes& body, bool compressed, uint32_t check);

struct ParsedFrame {
  Bytes body;           // restored (unfolded) body
  bool extended = false;
  bool compressed = false;
  bool intact = false;  // the check value matched
  uint32_t receivedCheck = 0;  // the check the frame carried, unfolded
};
// nullopt when the datagram is too short to be a frame.
std::optional<ParsedFrame> ParseFrame(const Bytes& datagram);

struct PeerFrame : ParsedFrame {
  uint32_t sender = 0;      // network byte order
  uint16_t senderPort = 0;  // host byte order
};

class TestPeer {
 public:
  // Binds 127.0.0.lastOctet:port (0: a port of the system's choice).
  explicit TestPeer(uint8_t lastOctet = 1, uint16_t port = 0);
  // Binds every local address at port, so that one peer receives what is
  // sent there to any 127.0.0.X, in the order it was sent.
  struct EveryAddress {};
  TestPeer(EveryAddress, uint16_t port);
  // Binds the whole address (network byte order) at port: a peer anywhere in
  // 127.0.0.0/8, for more clients than 127.0.0.X has room for.
  struct At {
    uint32_t address;
  };
  TestPeer(At at, uint16_t port);
  ~TestPeer();
  TestPeer(const TestPeer&) = delete;
  TestPeer& operator=(const TestPeer&) = delete;

  bool IsOpen() const { return socket_ != kNoSocket; }
  uint16_t Port() const { return port_; }
  // The address asked for: datagrams to it at Port() reach this peer.
  uint32_t Address() const { return address_; }
  // The source address of this peer's datagrams as a receiver sees it.
  uint32_t SourceAddress() const;

  // Whether sockets bound to distinct 127.0.0.X addresses stay distinct.
  // Wine binds a socket asked for one local address to every address (and
  // reports the address asked for), so there all peers send from 127.0.0.1
  // and two peers cannot share a port; tests of several clients skip there,
  // and run on a test machine (tests/machines), where each test address has
  // a link of its own, which wine binds instead.
  static bool DistinctLoopbackAddresses();

  // Each returns 0 or the socket error of the send.
  uint32_t Send(const Bytes& body, uint16_t toPort, uint32_t toAddress = LoopbackAddress(1));
  uint32_t SendExtended(const Bytes& body, bool compressed, uint16_t toPort,
                        uint32_t toAddress = LoopbackAddress(1));
  uint32_t SendRaw(const Bytes& datagram, uint16_t toPort, uint32_t toAddress = LoopbackAddress(1));

  // The next datagram within timeoutMs, parsed as a frame; nullopt when none
  // came or it was too short to be a frame.
  std::optional<PeerFrame> Receive(uint32_t timeoutMs);
  std::optional<Bytes> ReceiveRaw(uint32_t timeoutMs, uint32_t* sender = nullptr,
                                  uint16_t* senderPort = nullptr);
  // The next datagram that already waits, parsed as a frame; nullopt at once
  // when none waits (one query of the socket), for a loop over thousands.
  std::optional<PeerFrame> ReceiveWaiting();

 private:
  void Open(uint16_t port);

  SocketHandle socket_ = kNoSocket;
  bool started_ = false;
  uint32_t address_ = 0;
  uint16_t port_ = 0;
};

}  // namespace tarn::test
