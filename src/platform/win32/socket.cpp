// Windows Sockets 1.1 behind the socket interface; its error numbers are the
// ones the rest of the library uses.
#include "platform/socket.h"
#include "platform/win32/socket_error.h"

#include <winsock.h>

#include <atomic>
#include <cstring>

namespace tarn {
namespace {

// Carries out each socket operation with one Winsock call and turns a failure into the number from
// LastSocketError, read at once because a later socket call may replace it. Batches loop over the
// single-datagram functions, so each entry gets the same result as a lone call, and both readiness
// waits share one select(). The only state kept here is this count of start-ups still owed a
// clean-up. It is atomic for callers on several threads, and relaxed because no other data depends
// on it.
std::atomic<int32_t> startupBalance{0};

SOCKET Raw(SocketHandle socket) { return static_cast<SOCKET>(socket); }

sockaddr_in MakeSocketAddress(uint32_t address, uint16_t port) {
  sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  // The address is already in network byte order and goes in unchanged; only the port needs
  // swapping.
  sa.sin_addr.s_addr = address;
  sa.sin_port = ::htons(port);
  return sa;
}

int BufferOption(SocketBuffer which) { return which == SocketBuffer::kSend ? SO_SNDBUF : SO_RCVBUF; }

// Waits at most timeoutMs for the socket to become readable, or writable.
bool WaitFor(SocketHandle socket, bool writable, uint32_t timeoutMs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(Raw(socket), &set);
  timeval timeout;
  // Splits the time into whole seconds and the rest in microseconds: 1500 ms becomes 1 s and
  // 500000 us.
  timeout.tv_sec = static_cast<long>(timeoutMs / 1000u);
  timeout.tv_usec = static_cast<long>(timeoutMs % 1000u) * 1000L;
  // select() gives 0 when the time is up and -1 on failure, so both read as not ready. Windows
  // ignores the first argument.
  return ::select(0, writable ? nullptr : &set, writable ? &set : nullptr, nullptr, &timeout) > 0;
}

}  // namespace

uint32_t SocketStartup() {
  WSADATA data;
  int result = ::WSAStartup(MAKEWORD(1, 1), &data);
  // WSAStartup returns its error directly; WSAGetLastError cannot be relied on before a start-up
  // has succeeded.
  if (result != 0) return static_cast<uint32_t>(result);
  startupBalance.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

uint32_t SocketCleanup() {
  if (::WSACleanup() != 0) return LastSocketError();
  // Counted only after success, so a failed clean-up leaves the balance as it was.
  startupBalance.fetch_sub(1, std::memory_order_relaxed);
  return 0;
}

int32_t SocketStartupBalance() { return startupBalance.load(std::memory_order_relaxed); }

uint32_t CreateUdpSocket(SocketHandle* out) {
  *out = kNoSocket;
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (s == INVALID_SOCKET) return LastSocketError();
  *out = static_cast<SocketHandle>(s);
  return 0;
}

uint32_t CloseSocket(SocketHandle socket) {
  if (socket == kNoSocket) return WSAENOTSOCK;
  return ::closesocket(Raw(socket)) == 0 ? 0 : LastSocketError();
}

uint32_t SetNonBlocking(SocketHandle socket, bool enable) {
  u_long on = enable ? 1 : 0;
  return ::ioctlsocket(Raw(socket), FIONBIO, &on) == 0 ? 0 : LastSocketError();
}

uint32_t PendingDatagramBytes(SocketHandle socket) {
  u_long waiting = 0;
  // A failed query counts as nothing waiting, so a drain loop ends instead of spinning on a broken
  // socket.
  if (::ioctlsocket(Raw(socket), FIONREAD, &waiting) != 0) return 0;
  if (waiting > 0) return static_cast<uint32_t>(waiting);
  // An empty datagram at the head of the queue may read as 0 waiting bytes.
  return WaitReadable(socket, 0) ? 1u : 0u;
}

bool WaitReadable(SocketHandle socket, uint32_t timeoutMs) { return WaitFor(socket, false, timeoutMs); }

uint32_t SetSocketBufferSize(SocketHandle socket, SocketBuffer which, int32_t size) {
  int value = size;
  return ::setsockopt(Raw(socket), SOL_SOCKET, BufferOption(which),
                      reinterpret_cast<const char*>(&value), sizeof value) == 0
             ? 0
             : LastSocketError();
}

uint32_t GetSocketBufferSize(SocketHandle socket, SocketBuffer which, int32_t* size) {
  int value = 0;
  int length = sizeof value;
  if (::getsockopt(Raw(socket), SOL_SOCKET, BufferOption(which), reinterpret_cast<char*>(&value),
                   &length) != 0) {
    *size = 0;
    return LastSocketError();
  }
  *size = value;
  return 0;
}

uint32_t BindSocket(SocketHandle socket, uint32_t address, uint16_t port) {
  sockaddr_in sa = MakeSocketAddress(address, port);
  return ::bind(Raw(socket), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0
             ? 0
             : LastSocketError();
}

uint32_t GetLocalPort(SocketHandle socket, uint16_t* port) {
  sockaddr_in sa;
  int length = sizeof sa;
  std::memset(&sa, 0, sizeof sa);
  if (::getsockname(Raw(socket), reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
    *port = 0;
    return LastSocketError();
  }
  *port = ::ntohs(sa.sin_port);
  return 0;
}

bool WaitWritable(SocketHandle socket, uint32_t timeoutMs) { return WaitFor(socket, true, timeoutMs); }

uint32_t TrySendDatagram(SocketHandle socket, const uint8_t* data, int32_t size, uint32_t address,
                         uint16_t port) {
  // A negative size is refused before the call, with the number for a bad buffer argument.
  if (size < 0) return WSAEFAULT;
  sockaddr_in sa = MakeSocketAddress(address, port);
  int sent = ::sendto(Raw(socket), reinterpret_cast<const char*>(data), size, 0,
                      reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  // A datagram goes out whole or not at all, so the count needs no check; an empty one gives 0,
  // which is success.
  return sent == SOCKET_ERROR ? LastSocketError() : 0;
}

uint32_t ReceiveDatagram(SocketHandle socket, uint8_t* buffer, int32_t room, int32_t* received,
                         uint32_t* address, uint16_t* port) {
  *received = 0;
  *address = 0;
  *port = 0;
  if (room < 0) return WSAEFAULT;
  sockaddr_in sa;
  int length = sizeof sa;
  std::memset(&sa, 0, sizeof sa);
  int n = ::recvfrom(Raw(socket), reinterpret_cast<char*>(buffer), room, 0,
                     reinterpret_cast<sockaddr*>(&sa), &length);
  // A datagram longer than room also ends here: Winsock drops the rest and reports WSAEMSGSIZE,
  // and the outputs keep the zeros set above. An empty datagram gives n == 0 and is a success.
  if (n == SOCKET_ERROR) return LastSocketError();
  *received = n;
  *address = sa.sin_addr.s_addr;
  *port = ::ntohs(sa.sin_port);
  return 0;
}

// Windows Sockets 1.1 has no batched calls: one call per datagram.
uint32_t ReceiveDatagrams(SocketHandle socket, ReceivedDatagram* datagrams, uint32_t count) {
  uint32_t filled = 0;
  while (filled < count) {
    ReceivedDatagram& d = datagrams[filled];
    const uint32_t result =
        ReceiveDatagram(socket, d.buffer, d.room, &d.received, &d.address, &d.port);
    // Leaves before filled grows, so this entry is not counted. The socket must be non-blocking,
    // or the read would wait here instead. With four entries and results 0, 10040, 0, 10035 the
    // function returns 3.
    if (result == WSAEWOULDBLOCK) break;
    d.result = result;
    ++filled;
    // An oversized datagram is already off the queue, so reading goes on; another error is kept in
    // its entry and ends the batch.
    if (result != 0 && result != WSAEMSGSIZE) break;
  }
  return filled;
}

uint32_t SendDatagrams(SocketHandle socket, OutgoingDatagram* datagrams, uint32_t count,
                       RoomWaitOver over) {
  return SendEachDatagram(socket, datagrams, count, over);
}

uint32_t SendDatagramsWhileRoom(SocketHandle socket, OutgoingDatagram* datagrams, uint32_t count) {
  return SendEachDatagramWhileRoom(socket, datagrams, count);
}

uint32_t LookUpHostName(const char* name) {
  const hostent* host = ::gethostbyname(name);
  // The copy below takes exactly four bytes, so the address family, the length and the first list
  // entry are checked first.
  if (host == nullptr || host->h_addrtype != AF_INET || host->h_length != 4 ||
      host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr) {
    return 0;
  }
  uint32_t address = 0;
  // Winsock owns the hostent and may reuse it at the next look-up, so the address is copied out,
  // still in network byte order.
  std::memcpy(&address, host->h_addr_list[0], sizeof address);
  return address;
}

}  // namespace tarn
