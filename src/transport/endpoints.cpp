// Opening and closing the UDP endpoints, emptying the receive socket; host
// names and dotted addresses.
#include "transport/endpoints.h"

#include <new>

#include "diagnostics/trace.h"
#include "platform/byte_order.h"
#include "platform/ipv4_text.h"
#include "transport/batched_drain.h"
#include "transport/batched_send.h"
#include "transport/bind_address.h"
#include "transport/compressor.h"
#include "transport/filter.h"
#include "transport/frames.h"
#include "transport/peer_keys.h"
#include "transport/send_at_once.h"
#include "transport/transport_result.h"

namespace tarn {
namespace {

constexpr uint32_t kHighestPort = 65535;

void CloseIfOpen(SocketHandle& socket, uint32_t* firstError) {
  if (socket == kNoSocket) return;
  uint32_t result = CloseSocket(socket);
  socket = kNoSocket;
  if (result != 0 && *firstError == 0) *firstError = result;
}

void ReleasePacketBuffer() {
  TransportState& t = transportState;
  delete[] t.packetBuffer;
  t.packetBuffer = nullptr;
  t.packetBufferSize = 0;
}

void StopSocketInterface(uint32_t* firstError) {
  TransportState& t = transportState;
  if (t.socketsStarted == 0) return;
  t.socketsStarted = 0;
  uint32_t result = SocketCleanup();
  if (result != 0 && *firstError == 0) *firstError = result;
}

// Back to the closed state, after a failed opening or at the close: every
// step runs even after a failure, so that no socket, no start of the socket
// interface and no buffer outlives the endpoints. The result is the first
// error.
uint32_t TearDown() {
  TransportState& t = transportState;
  uint32_t firstError = 0;
  CloseIfOpen(t.receiveSocket, &firstError);
  CloseIfOpen(t.sendSocket, &firstError);
  CloseWaker(&t.waker);
  CloseWaker(&t.applicationWaker);
  DestroyReceiveBatch(EndpointReceiveBatch());
  DestroySendBatch(EndpointSendBatch());
  DestroyApplicationFrameBuffer();
  StopSocketInterface(&firstError);
  ReleasePacketBuffer();
  UnloadCompressor();
  // A key belongs to one session between two processes.
  ForgetPeerKeys();
  t.bindMode = 0;
  t.boundReceivePort = 0;
  t.destinationPort = 0;
  t.localAddress = kAnyAddress;
  return firstError;
}

// The step of an opening that failed, named in the trace with its error.
uint32_t Failed(uint32_t error, const char* step) {
  if (Observing()) TraceState("endpoints not opened: %s failed (socket error %u)", step, error);
  return error;
}

// A bind that failed, with the address, the port (the last one tried, in
// dynamic mode) and the error.
uint32_t BindFailed(uint32_t error, const char* socket, uint32_t address, uint32_t port) {
  if (Observing()) {
    char text[kIpv4TextSize];
    FormatAddress(address, text);
    TraceState("endpoints not opened: bind of the %s socket to %s port %u failed (socket error %u%s)",
               socket, text, port, error, error == kAddrInUse ? ", address in use" : "");
  }
  return error;
}

uint32_t BindReceiveSocket(uint32_t bindMode, uint16_t* port) {
  SocketHandle socket = transportState.receiveSocket;
  const uint32_t local = transportState.localAddress;
  uint32_t candidate = *port;
  for (;;) {
    uint32_t result = BindSocket(socket, local, static_cast<uint16_t>(candidate));
    if (result == 0) {
      *port = static_cast<uint16_t>(candidate);
      return 0;
    }
    if (bindMode != kBindDynamic || result != kAddrInUse ||
        candidate + kDynamicPortStep > kHighestPort) {
      return BindFailed(result, "receive", local, candidate);
    }
    candidate += kDynamicPortStep;
  }
}

// Asks for socket buffers that hold a burst and traces what the system
// granted. A refusal fails nothing: the buffers stay as they were.
void SizeForBursts() {
  TransportState& t = transportState;
  int32_t sendSize = 0;
  int32_t receiveSize = 0;
  SetSocketBufferSize(t.sendSocket, SocketBuffer::kSend, kBurstSocketBufferSize);
  GetSocketBufferSize(t.sendSocket, SocketBuffer::kSend, &sendSize);
  if (t.boundReceivePort != 0) {
    SetSocketBufferSize(t.receiveSocket, SocketBuffer::kReceive, kBurstSocketBufferSize);
  }
  GetSocketBufferSize(t.receiveSocket, SocketBuffer::kReceive, &receiveSize);
  if (Observing()) {
    TraceState("socket buffers granted: send %d bytes, receive %d bytes (asked %d)", sendSize,
               receiveSize, kBurstSocketBufferSize);
  }
}

}  // namespace

uint32_t OpenEndpoints(uint32_t bindMode, uint16_t* receivePort, uint16_t destinationPort,
                       uint32_t localAddress) {
  TransportState& t = transportState;
  const uint16_t requestedPort = *receivePort;
  uint32_t result = SocketStartup();
  if (result != 0) return Failed(result, "the socket interface's start-up");
  t.socketsStarted = 1;
  t.localAddress = localAddress;

  result = OpenReceiveSocket(bindMode, receivePort);
  if (result == 0) {
    t.bindMode = bindMode;
    t.boundReceivePort = *receivePort;
    t.destinationPort = destinationPort;
    result = OpenSendSocket();
  }
  // Without its waker no network thread could be woken for queued work.
  if (result == 0) {
    result = CreateWaker(&t.waker);
    if (result == 0) result = CreateWaker(&t.applicationWaker);
    if (result != 0) Failed(result, "the waker's creation");
  }
  if (result == 0) {
    // Without batch buffers the drain reads one datagram per call and the
    // flush sends one: slower, not wrong, so their lack fails nothing.
    CreateReceiveBatch(EndpointReceiveBatch());
    CreateSendBatch(EndpointSendBatch());
    // Without it every application send takes the queued path.
    CreateApplicationFrameBuffer();
  }
  if (result != 0) {
    TearDown();
    *receivePort = requestedPort;
  }
  return result;
}

uint32_t OpenReceiveSocket(uint32_t bindMode, uint16_t* port) {
  TransportState& t = transportState;
  uint32_t result = CreateUdpSocket(&t.receiveSocket);
  if (result != 0) return Failed(result, "the receive socket's creation");
  result = SetNonBlocking(t.receiveSocket, true);
  if (result != 0) {
    Failed(result, "the receive socket's non-blocking mode");
  } else {
    result = BindReceiveSocket(bindMode, port);
  }
  if (result != 0) {
    uint32_t ignored = 0;
    CloseIfOpen(t.receiveSocket, &ignored);
  }
  return result;
}

uint32_t OpenSendSocket() {
  TransportState& t = transportState;
  uint32_t result = CreateUdpSocket(&t.sendSocket);
  if (result != 0) return Failed(result, "the send socket's creation");
  // Unbound, the send socket would leave from whatever address the route
  // picks; a host tells clients apart by that address.
  if (t.localAddress != kAnyAddress) {
    result = BindSocket(t.sendSocket, t.localAddress, 0);
    if (result != 0) return BindFailed(result, "send", t.localAddress, 0);
  }
  result = SetSocketBufferSize(t.sendSocket, SocketBuffer::kSend, kRequestedSocketBufferSize);
  if (result != 0) return Failed(result, "the send socket's buffer size (65536 bytes)");
  int32_t sendSize = 0;
  GetSocketBufferSize(t.sendSocket, SocketBuffer::kSend, &sendSize);

  int32_t receiveSize = 0;
  if (t.boundReceivePort != 0) {
    result = SetSocketBufferSize(t.receiveSocket, SocketBuffer::kReceive, kRequestedSocketBufferSize);
    if (result != 0) return Failed(result, "the receive socket's buffer size (65536 bytes)");
    GetSocketBufferSize(t.receiveSocket, SocketBuffer::kReceive, &receiveSize);
  }

  int32_t larger = sendSize > receiveSize ? sendSize : receiveSize;
  if (larger < 0) larger = 0;
  uint32_t size = static_cast<uint32_t>(larger) + kPacketBufferMargin;
  t.packetBuffer = new (std::nothrow) uint8_t[size + kPacketBufferSlack];
  if (t.packetBuffer == nullptr) return Failed(kBadFrame, "the packet buffer's allocation");
  t.packetBufferSize = size;

  SizeForBursts();
  // Application threads send on it while a network thread runs, and must
  // never wait for the network; a network thread's send waits for room.
  result = SetNonBlocking(t.sendSocket, true);
  if (result != 0) return Failed(result, "the send socket's non-blocking mode");
  ClearFilter();
  return 0;
}

void DiscardWaitingDatagrams() {
  TransportState& t = transportState;
  if (t.packetBuffer == nullptr) return;
  for (uint32_t i = 0; i < kDiscardLimit && PendingBytes() > 0; ++i) {
    int32_t n = 0;
    uint32_t address = 0;
    uint16_t port = 0;
    ReceiveDatagram(t.receiveSocket, t.packetBuffer, static_cast<int32_t>(t.packetBufferSize), &n,
                    &address, &port);
  }
}

uint32_t CloseEndpoints() { return TearDown(); }

uint32_t PendingBytes() {
  SocketHandle socket = transportState.receiveSocket;
  return socket == kNoSocket ? 0 : PendingDatagramBytes(socket);
}

bool IsHostText(const char* text) {
  if (text == nullptr) return false;
  uint32_t address = 0;
  if (ParseIpv4Address(text, &address)) return true;
  bool letter = false;
  bool numberForm = true;  // every dot-separated part digits, or 0x and hex digits
  for (const char* part = text;;) {
    const char* end = part;
    while (*end != '\0' && *end != '.') ++end;
    const bool hex = end - part >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X');
    for (const char* p = hex ? part + 2 : part; p < end; ++p) {
      const bool digit = *p >= '0' && *p <= '9';
      const bool hexDigit = (*p >= 'a' && *p <= 'f') || (*p >= 'A' && *p <= 'F');
      if (!digit && !(hex && hexDigit)) numberForm = false;
    }
    for (const char* p = part; p < end; ++p) {
      if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) letter = true;
    }
    if (*end == '\0') break;
    part = end + 1;
  }
  return letter && !numberForm;
}

uint32_t ResolveHost(const char* text) {
  uint32_t address = 0;
  if (ParseIpv4Address(text, &address)) return address;
  if (!IsHostText(text)) return 0;
  // The name look-up of Windows Sockets needs a started interface, and the
  // endpoints may not be open yet.
  bool started = SocketStartup() == 0;
  address = LookUpHostName(text);
  if (started) SocketCleanup();
  return address;
}

}  // namespace tarn
