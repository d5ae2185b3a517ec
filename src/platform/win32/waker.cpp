// The waker as a non-blocking datagram socket on 127.0.0.1 connected to
// itself: a ring sends it one byte, a reported ring reads every byte back,
// and select() waits on it beside the socket. Being connected, it takes
// datagrams from itself only.
#include "platform/waker.h"
#include "platform/clock.h"
#include "platform/win32/socket_error.h"

#include <winsock.h>

#include <cstring>

namespace tarn {
namespace {

SOCKET Raw(SocketHandle handle) { return static_cast<SOCKET>(handle); }

// Reads at most this many rings at once; later ones wake the next wait.
constexpr int kMostRingsTaken = 64;

void ClearWaker(const Waker& waker) {
  char byte = 0;
  for (int i = 0; i < kMostRingsTaken; ++i) {
    if (::recv(Raw(waker.handle), &byte, 1, 0) == SOCKET_ERROR) return;
  }
}

uint32_t ConnectToItself(SOCKET s) {
  sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  sa.sin_port = 0;
  if (::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return LastSocketError();
  int length = sizeof sa;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &length) != 0) return LastSocketError();
  // Wine reports a socket bound to 127.0.0.1 as such; the address is set
  // again anyway, so that the waker talks to loopback whatever comes back.
  sa.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return LastSocketError();
  u_long on = 1;
  if (::ioctlsocket(s, FIONBIO, &on) != 0) return LastSocketError();
  return 0;
}

}  // namespace

uint32_t CreateWaker(Waker* out) {
  out->handle = kNoSocket;
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (s == INVALID_SOCKET) return LastSocketError();
  const uint32_t result = ConnectToItself(s);
  if (result != 0) {
    ::closesocket(s);
    return result;
  }
  out->handle = static_cast<SocketHandle>(s);
  return 0;
}

void CloseWaker(Waker* waker) {
  if (waker->handle == kNoSocket) return;
  ::closesocket(Raw(waker->handle));
  waker->handle = kNoSocket;
}

void RingWaker(const Waker& waker) {
  if (waker.handle == kNoSocket) return;
  const char byte = 1;
  // A full queue (would block) means that it is rung already.
  ::send(Raw(waker.handle), &byte, 1, 0);
}

WaitResult WaitForSocketOrWaker(SocketHandle socket, const Waker& waker, uint32_t timeoutMs,
                                SocketHandle sendSocket) {
  sendSocket = RoomWaitTarget(sendSocket, &timeoutMs);
  fd_set readable;
  FD_ZERO(&readable);
  if (socket != kNoSocket) FD_SET(Raw(socket), &readable);
  if (waker.handle != kNoSocket) FD_SET(Raw(waker.handle), &readable);
  fd_set writable;
  FD_ZERO(&writable);
  if (sendSocket != kNoSocket) FD_SET(Raw(sendSocket), &writable);
  WaitResult result;
  timeval timeout;
  timeout.tv_sec = static_cast<long>(timeoutMs / 1000u);
  timeout.tv_usec = static_cast<long>(timeoutMs % 1000u) * 1000L;
  if (readable.fd_count == 0 && writable.fd_count == 0) {
    // select() refuses empty sets on Windows; nothing to wait for but time.
    SleepMs(timeoutMs);
    return result;
  }
  if (::select(0, &readable, &writable, nullptr, &timeout) <= 0) return result;
  result.socketReadable = socket != kNoSocket && FD_ISSET(Raw(socket), &readable);
  result.rung = waker.handle != kNoSocket && FD_ISSET(Raw(waker.handle), &readable);
  result.sendWritable = sendSocket != kNoSocket && FD_ISSET(Raw(sendSocket), &writable);
  if (result.rung) ClearWaker(waker);
  return result;
}

}  // namespace tarn
