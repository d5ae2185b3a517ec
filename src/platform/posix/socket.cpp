// BSD sockets behind the socket interface, with errno translated into the
// Windows socket error numbers that the rest of the library uses.
#include "platform/clock.h"
#include "platform/socket.h"
#include "platform/posix/socket_error.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace tarn {
namespace {

std::atomic<int32_t> startupBalance{0};

struct ErrnoMapping {
  int errnoValue;
  uint32_t socketError;
};

// errno values and the Windows socket errors of the same meaning.
constexpr ErrnoMapping kErrnoMappings[] = {
    {EINTR, 10004},        {EBADF, 10009},           {EACCES, 10013},
    {EPERM, 10013},        {EFAULT, 10014},          {EINVAL, 10022},
    {EMFILE, 10024},       {ENFILE, 10024},          {EWOULDBLOCK, 10035},
    {EAGAIN, 10035},       {EINPROGRESS, 10036},     {EALREADY, 10037},
    {ENOTSOCK, 10038},     {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},   {ENOPROTOOPT, 10042},     {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048},      {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},     {ENETUNREACH, 10051},     {ENETRESET, 10052},
    {ECONNABORTED, 10053}, {ECONNRESET, 10054},      {ENOBUFS, 10055},
    {ENOMEM, 10055},       {EISCONN, 10056},         {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},    {EPIPE, 10058},           {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061},    {ELOOP, 10062},
    {ENAMETOOLONG, 10063}, {EHOSTDOWN, 10064},       {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},    {EUSERS, 10068},          {EDQUOT, 10069},
    {ESTALE, 10070},       {EREMOTE, 10071},
};

// WSASYSCALLFAILURE: the number for an errno without a Windows counterpart.
constexpr uint32_t kUnmappedSocketError = 10107;

int Fd(SocketHandle socket) { return static_cast<int>(socket); }

sockaddr_in MakeSocketAddress(uint32_t address, uint16_t port) {
  sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address;
  sa.sin_port = htons(port);
  return sa;
}

int BufferOption(SocketBuffer which) { return which == SocketBuffer::kSend ? SO_SNDBUF : SO_RCVBUF; }

// Waits at most timeoutMs for the event (POLLIN or POLLOUT), or an error.
bool WaitFor(SocketHandle socket, short event, uint32_t timeoutMs) {
  pollfd p;
  p.fd = Fd(socket);
  p.events = event;
  p.revents = 0;
  int timeout = timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(timeoutMs);
  return ::poll(&p, 1, timeout) > 0 && (p.revents & (event | POLLERR)) != 0;
}

}  // namespace

uint32_t SocketErrorFromErrno(int value) {
  for (const ErrnoMapping& m : kErrnoMappings) {
    if (m.errnoValue == value) return m.socketError;
  }
  return kUnmappedSocketError;
}

uint32_t LastSocketError() { return SocketErrorFromErrno(errno); }

uint32_t SocketStartup() {
  startupBalance.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

uint32_t SocketCleanup() {
  startupBalance.fetch_sub(1, std::memory_order_relaxed);
  return 0;
}

int32_t SocketStartupBalance() { return startupBalance.load(std::memory_order_relaxed); }

uint32_t CreateUdpSocket(SocketHandle* out) {
  *out = kNoSocket;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return LastSocketError();
  *out = static_cast<SocketHandle>(fd);
  return 0;
}

uint32_t CloseSocket(SocketHandle socket) {
  if (socket == kNoSocket) return kSocketErrorNotSocket;
  return ::close(Fd(socket)) == 0 ? 0 : LastSocketError();
}

uint32_t SetNonBlocking(SocketHandle socket, bool enable) {
  int on = enable ? 1 : 0;
  return ::ioctl(Fd(socket), FIONBIO, &on) == 0 ? 0 : LastSocketError();
}

uint32_t PendingDatagramBytes(SocketHandle socket) {
  int waiting = 0;
  if (::ioctl(Fd(socket), FIONREAD, &waiting) != 0) return 0;
  if (waiting > 0) return static_cast<uint32_t>(waiting);
  // An empty datagram at the head of the queue reads as 0 waiting bytes.
  return WaitReadable(socket, 0) ? 1u : 0u;
}

bool WaitReadable(SocketHandle socket, uint32_t timeoutMs) { return WaitFor(socket, POLLIN, timeoutMs); }

uint32_t SetSocketBufferSize(SocketHandle socket, SocketBuffer which, int32_t size) {
  int value = size;
  return ::setsockopt(Fd(socket), SOL_SOCKET, BufferOption(which), &value, sizeof value) == 0
             ? 0
             : LastSocketError();
}

uint32_t GetSocketBufferSize(SocketHandle socket, SocketBuffer which, int32_t* size) {
  int value = 0;
  socklen_t length = sizeof value;
  if (::getsockopt(Fd(socket), SOL_SOCKET, BufferOption(which), &value, &length) != 0) {
    *size = 0;
    return LastSocketError();
  }
  *size = value;
  return 0;
}

uint32_t BindSocket(SocketHandle socket, uint32_t address, uint16_t port) {
  sockaddr_in sa = MakeSocketAddress(address, port);
  return ::bind(Fd(socket), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0
             ? 0
             : LastSocketError();
}

uint32_t GetLocalPort(SocketHandle socket, uint16_t* port) {
  sockaddr_in sa;
  socklen_t length = sizeof sa;
  std::memset(&sa, 0, sizeof sa);
  if (::getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
    *port = 0;
    return LastSocketError();
  }
  *port = ntohs(sa.sin_port);
  return 0;
}

bool WaitWritable(SocketHandle socket, uint32_t timeoutMs) { return WaitFor(socket, POLLOUT, timeoutMs); }

uint32_t TrySendDatagram(SocketHandle socket, const uint8_t* data, int32_t size, uint32_t address,
                         uint16_t port) {
  if (size < 0) return kSocketErrorFault;
  sockaddr_in sa = MakeSocketAddress(address, port);
  ssize_t sent = ::sendto(Fd(socket), data, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT,
                          reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  return sent < 0 ? LastSocketError() : 0;
}

uint32_t ReceiveDatagram(SocketHandle socket, uint8_t* buffer, int32_t room, int32_t* received,
                         uint32_t* address, uint16_t* port) {
  *received = 0;
  *address = 0;
  *port = 0;
  if (room < 0) return kSocketErrorFault;
  sockaddr_in sa;
  socklen_t length = sizeof sa;
  std::memset(&sa, 0, sizeof sa);
  // MSG_TRUNC gives the whole length, so that a datagram longer than room is
  // reported as too big, as Windows does, instead of arriving cut short.
  ssize_t n = ::recvfrom(Fd(socket), buffer, static_cast<size_t>(room), MSG_TRUNC,
                         reinterpret_cast<sockaddr*>(&sa), &length);
  if (n < 0) return LastSocketError();
  if (n > room) return kSocketErrorMessageTooBig;
  *received = static_cast<int32_t>(n);
  *address = sa.sin_addr.s_addr;
  *port = ntohs(sa.sin_port);
  return 0;
}

namespace {

// Entries per system call: the headers of one call live on the stack.
constexpr uint32_t kBatchPerCall = 64;
// Waits for room in a row, without a datagram sent between them.
constexpr uint32_t kMostRoomWaits = 16;

// One recvmmsg() over up to kBatchPerCall entries; the number filled.
uint32_t ReceiveBatch(int fd, ReceivedDatagram* datagrams, uint32_t count) {
  mmsghdr headers[kBatchPerCall];
  iovec pieces[kBatchPerCall];
  sockaddr_in senders[kBatchPerCall];
  // Only the headers this call asks for (the transport asks for half the most).
  std::memset(headers, 0, sizeof headers[0] * count);
  for (uint32_t i = 0; i < count; ++i) {
    ReceivedDatagram& d = datagrams[i];
    d.received = 0;
    d.address = 0;
    d.port = 0;
    d.result = 0;
    pieces[i].iov_base = d.buffer;
    pieces[i].iov_len = d.room < 0 ? 0 : static_cast<size_t>(d.room);
    headers[i].msg_hdr.msg_name = &senders[i];
    headers[i].msg_hdr.msg_namelen = sizeof senders[i];
    headers[i].msg_hdr.msg_iov = &pieces[i];
    headers[i].msg_hdr.msg_iovlen = 1;
  }
  // MSG_TRUNC gives each datagram's whole length, as for ReceiveDatagram.
  const int n = ::recvmmsg(fd, headers, count, MSG_DONTWAIT | MSG_TRUNC, nullptr);
  if (n < 0) {
    const uint32_t error = LastSocketError();
    if (error == kSocketErrorWouldBlock) return 0;
    datagrams[0].result = error;
    return 1;
  }
  for (int i = 0; i < n; ++i) {
    ReceivedDatagram& d = datagrams[i];
    const msghdr& h = headers[i].msg_hdr;
    if ((h.msg_flags & MSG_TRUNC) != 0 || headers[i].msg_len > pieces[i].iov_len) {
      d.result = kSocketErrorMessageTooBig;
      continue;
    }
    d.received = static_cast<int32_t>(headers[i].msg_len);
    d.address = senders[i].sin_addr.s_addr;
    d.port = ntohs(senders[i].sin_port);
  }
  return static_cast<uint32_t>(n);
}

// The headers of one sendmmsg() over up to kBatchPerCall datagrams.
struct SendHeaders {
  mmsghdr headers[kBatchPerCall];
  iovec pieces[kBatchPerCall];
  sockaddr_in targets[kBatchPerCall];
};

// Fills the headers for n datagrams and returns how many of them, from the
// first, one call can take: a negative size fails as SendDatagram fails it,
// that entry alone, and a call goes on from the next one.
uint32_t FillSendHeaders(SendHeaders& h, const OutgoingDatagram* datagrams, uint32_t n) {
  std::memset(h.headers, 0, sizeof h.headers[0] * n);
  for (uint32_t i = 0; i < n; ++i) {
    const OutgoingDatagram& d = datagrams[i];
    h.targets[i] = MakeSocketAddress(d.address, d.port);
    h.pieces[i].iov_base = const_cast<uint8_t*>(d.data);
    h.pieces[i].iov_len = d.size < 0 ? 0 : static_cast<size_t>(d.size);
    h.headers[i].msg_hdr.msg_name = &h.targets[i];
    h.headers[i].msg_hdr.msg_namelen = sizeof h.targets[i];
    h.headers[i].msg_hdr.msg_iov = &h.pieces[i];
    h.headers[i].msg_hdr.msg_iovlen = 1;
  }
  uint32_t sendable = 0;
  while (sendable < n && datagrams[sendable].size >= 0) ++sendable;
  return sendable;
}

}  // namespace

uint32_t ReceiveDatagrams(SocketHandle socket, ReceivedDatagram* datagrams, uint32_t count) {
  uint32_t filled = 0;
  while (filled < count) {
    const uint32_t asked = count - filled < kBatchPerCall ? count - filled : kBatchPerCall;
    const uint32_t got = ReceiveBatch(Fd(socket), datagrams + filled, asked);
    filled += got;
    if (got < asked) break;
    const uint32_t last = datagrams[filled - 1].result;
    if (last != 0 && last != kSocketErrorMessageTooBig) break;
  }
  return filled;
}

uint32_t SendDatagrams(SocketHandle socket, OutgoingDatagram* datagrams, uint32_t count,
                       RoomWaitOver over) {
  if (SendRoomFaulted(socket)) return SendEachDatagram(socket, datagrams, count, over);
  SendHeaders h;
  uint32_t firstError = 0;
  uint32_t done = 0;
  uint32_t roomWaits = 0;
  while (done < count) {
    const uint32_t n = count - done < kBatchPerCall ? count - done : kBatchPerCall;
    if (n == 1) {
      // One datagram alone costs less as a plain send (the usual flush of
      // one queued message).
      OutgoingDatagram& d = datagrams[done];
      d.result = SendDatagram(socket, d.data, d.size, d.address, d.port, over);
      if (d.result != 0 && firstError == 0) firstError = d.result;
      done += 1;
      continue;
    }
    const uint32_t sendable = FillSendHeaders(h, datagrams + done, n);
    int sent = 0;
    if (sendable > 0) sent = ::sendmmsg(Fd(socket), h.headers, sendable, MSG_NOSIGNAL);
    // No room: wait for it as SendDatagram does, then the same datagram once
    // more; a socket that says it has room and then refuses again is
    // believed only a few times.
    const uint32_t error = sendable > 0 && sent <= 0 ? LastSocketError() : 0;
    if (sendable > 0 && error == kSocketErrorWouldBlock && roomWaits < kMostRoomWaits &&
        WaitForRoom(socket, RealClockMs(), over)) {
      roomWaits += 1;
      continue;
    }
    roomWaits = 0;
    if (sendable == 0 || sent <= 0) {
      // The first entry failed (sendmmsg reports the error of the first one
      // only): record it and go on from the next, as one send per entry does.
      OutgoingDatagram& d = datagrams[done];
      d.result = d.size < 0 ? kSocketErrorFault : error;
      if (firstError == 0) firstError = d.result;
      done += 1;
      continue;
    }
    for (int i = 0; i < sent; ++i) datagrams[done + static_cast<uint32_t>(i)].result = 0;
    done += static_cast<uint32_t>(sent);
  }
  return firstError;
}

uint32_t SendDatagramsWhileRoom(SocketHandle socket, OutgoingDatagram* datagrams, uint32_t count) {
  if (SendRoomFaultSet()) return SendEachDatagramWhileRoom(socket, datagrams, count);
  SendHeaders h;
  uint32_t done = 0;
  while (done < count) {
    const uint32_t n = count - done < kBatchPerCall ? count - done : kBatchPerCall;
    OutgoingDatagram& first = datagrams[done];
    // One datagram alone costs less as a plain send; one with a negative
    // size fails by itself.
    const uint32_t sendable = n == 1 ? 0 : FillSendHeaders(h, datagrams + done, n);
    if (sendable == 0) {
      first.result = TrySendDatagram(socket, first.data, first.size, first.address, first.port);
      if (first.result == kSocketErrorWouldBlock) return done;
      done += 1;
      continue;
    }
    const int sent = ::sendmmsg(Fd(socket), h.headers, sendable, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      for (int i = 0; i < sent; ++i) datagrams[done + static_cast<uint32_t>(i)].result = 0;
      done += static_cast<uint32_t>(sent);
      continue;
    }
    // sendmmsg reports the error of the first entry only: it failed, and
    // nothing behind it went.
    first.result = LastSocketError();
    if (first.result == kSocketErrorWouldBlock) return done;
    done += 1;
  }
  return count;
}

uint32_t LookUpHostName(const char* name) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return 0;
  uint32_t address = 0;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
      address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
      break;
    }
  }
  ::freeaddrinfo(found);
  return address;
}

}  // namespace tarn
