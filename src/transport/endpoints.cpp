// Opening and closing the UDP endpoints, emptying the receive socket; host
// names and dotted addresses.
#include "transport/endpoints.h"

#include <new>

#include "diagnostics/trace.h"
#include "platform/byte_order.h"
#include "transport/batched_drain.h"
#include "transport/batched_send.h"
#include "transport/compressor.h"
#include "transport/filter.h"
#include "transport/frames.h"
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

// Back to the closed state after a failed opening.
void UndoOpening() {
  TransportState& t = transportState;
  uint32_t ignored = 0;
  CloseIfOpen(t.receiveSocket, &ignored);
  CloseIfOpen(t.sendSocket, &ignored);
  CloseWaker(&t.waker);
  ReleasePacketBuffer();
  StopSocketInterface(&ignored);
  t.bindMode = 0;
  t.boundReceivePort = 0;
  t.destinationPort = 0;
  t.localAddress = kAnyAddress;
}

uint32_t BindReceiveSocket(uint32_t bindMode, uint16_t* port) {
  SocketHandle socket = transportState.receiveSocket;
  const uint32_t local = transportState.localAddress;
  if (bindMode != kBindDynamic) return BindSocket(socket, local, *port);
  uint32_t candidate = *port;
  for (;;) {
    uint32_t result = BindSocket(socket, local, static_cast<uint16_t>(candidate));
    if (result == 0) {
      *port = static_cast<uint16_t>(candidate);
      return 0;
    }
    if (result != kAddrInUse) return result;
    candidate += kDynamicPortStep;
    if (candidate > kHighestPort) return kAddrInUse;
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
  if (result != 0) return result;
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
  if (result == 0) result = CreateWaker(&t.waker);
  if (result == 0) {
    // Without batch buffers the drain reads one datagram per call and the
    // flush sends one: slower, not wrong, so their lack fails nothing.
    CreateReceiveBatch(EndpointReceiveBatch());
    CreateSendBatch(EndpointSendBatch());
    // Without it every application send takes the queued path.
    CreateApplicationFrameBuffer();
  }
  if (result != 0) {
    UndoOpening();
    *receivePort = requestedPort;
  }
  return result;
}

uint32_t OpenReceiveSocket(uint32_t bindMode, uint16_t* port) {
  TransportState& t = transportState;
  uint32_t result = CreateUdpSocket(&t.receiveSocket);
  if (result != 0) return result;
  result = SetNonBlocking(t.receiveSocket, true);
  if (result == 0) result = BindReceiveSocket(bindMode, port);
  if (result != 0) {
    uint32_t ignored = 0;
    CloseIfOpen(t.receiveSocket, &ignored);
  }
  return result;
}

uint32_t OpenSendSocket() {
  TransportState& t = transportState;
  uint32_t result = CreateUdpSocket(&t.sendSocket);
  if (result != 0) return result;
  // Unbound, the send socket would leave from whatever address the route
  // picks; a host tells clients apart by that address.
  if (t.localAddress != kAnyAddress) {
    result = BindSocket(t.sendSocket, t.localAddress, 0);
    if (result != 0) return result;
  }
  result = SetSocketBufferSize(t.sendSocket, SocketBuffer::kSend, kRequestedSocketBufferSize);
  if (result != 0) return result;
  int32_t sendSize = 0;
  GetSocketBufferSize(t.sendSocket, SocketBuffer::kSend, &sendSize);

  int32_t receiveSize = 0;
  if (t.boundReceivePort != 0) {
    result = SetSocketBufferSize(t.receiveSocket, SocketBuffer::kReceive, kRequestedSocketBufferSize);
    if (result != 0) return result;
    GetSocketBufferSize(t.receiveSocket, SocketBuffer::kReceive, &receiveSize);
  }

  int32_t larger = sendSize > receiveSize ? sendSize : receiveSize;
  if (larger < 0) larger = 0;
  uint32_t size = static_cast<uint32_t>(larger) + kPacketBufferMargin;
  t.packetBuffer = new (std::nothrow) uint8_t[size + kPacketBufferSlack];
  if (t.packetBuffer == nullptr) return kBadFrame;
  t.packetBufferSize = size;

  SizeForBursts();
  // Application threads send on it while a network thread runs, and must
  // never wait for the network; a network thread's send waits for room.
  result = SetNonBlocking(t.sendSocket, true);
  if (result != 0) return result;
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

uint32_t CloseEndpoints() {
  TransportState& t = transportState;
  // Every step runs even after a failure, so that no socket, no start of the
  // socket interface and no buffer outlives the endpoints.
  uint32_t firstError = 0;
  CloseIfOpen(t.receiveSocket, &firstError);
  CloseIfOpen(t.sendSocket, &firstError);
  CloseWaker(&t.waker);
  DestroyReceiveBatch(EndpointReceiveBatch());
  DestroySendBatch(EndpointSendBatch());
  DestroyApplicationFrameBuffer();
  StopSocketInterface(&firstError);
  ReleasePacketBuffer();
  UnloadCompressor();
  t.localAddress = kAnyAddress;
  return firstError;
}

uint32_t PendingBytes() {
  SocketHandle socket = transportState.receiveSocket;
  return socket == kNoSocket ? 0 : PendingDatagramBytes(socket);
}

uint32_t ResolveHost(const char* text) {
  if (text == nullptr) return 0;
  // The name look-up of Windows Sockets needs a started interface, and the
  // endpoints may not be open yet.
  bool started = SocketStartup() == 0;
  uint32_t address = ParseDottedAddress(text);
  if (address == kAddressNone) address = LookUpHostName(text);
  if (started) SocketCleanup();
  return address;
}

}  // namespace tarn
