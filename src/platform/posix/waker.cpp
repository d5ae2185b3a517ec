// The waker as a non-blocking event counter: a ring adds 1, a reported ring
// reads the count back to 0, and poll() waits on it beside the sockets.
#include "platform/waker.h"
#include "platform/posix/socket_error.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace tarn {
namespace {

int Fd(SocketHandle handle) { return static_cast<int>(handle); }

void ClearWaker(const Waker& waker) {
  uint64_t count = 0;
  // Non-blocking: a count already taken makes this fail with EAGAIN.
  ssize_t ignored = ::read(Fd(waker.handle), &count, sizeof count);
  static_cast<void>(ignored);
}

}  // namespace

uint32_t CreateWaker(Waker* out) {
  out->handle = kNoSocket;
  int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return LastSocketError();
  out->handle = static_cast<SocketHandle>(fd);
  return 0;
}

void CloseWaker(Waker* waker) {
  if (waker->handle == kNoSocket) return;
  ::close(Fd(waker->handle));
  waker->handle = kNoSocket;
}

void RingWaker(const Waker& waker) {
  if (waker.handle == kNoSocket) return;
  const uint64_t one = 1;
  // Fails only when the count would overflow, and then it is rung already.
  ssize_t ignored = ::write(Fd(waker.handle), &one, sizeof one);
  static_cast<void>(ignored);
}

WaitResult WaitForSocketOrWaker(SocketHandle socket, const Waker& waker, uint32_t timeoutMs,
                                SocketHandle sendSocket) {
  sendSocket = RoomWaitTarget(sendSocket, &timeoutMs);
  const auto entry = [](SocketHandle handle, short events) {
    pollfd p;
    p.fd = handle == kNoSocket ? -1 : Fd(handle);  // poll skips a negative fd
    p.events = events;
    p.revents = 0;
    return p;
  };
  pollfd p[3] = {entry(socket, POLLIN), entry(waker.handle, POLLIN), entry(sendSocket, POLLOUT)};
  const int timeout = timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(timeoutMs);
  WaitResult result;
  if (::poll(p, 3, timeout) <= 0) return result;
  result.socketReadable = (p[0].revents & (POLLIN | POLLERR)) != 0;
  result.rung = (p[1].revents & POLLIN) != 0;
  result.sendWritable = (p[2].revents & (POLLOUT | POLLERR)) != 0;
  if (result.rung) ClearWaker(waker);
  return result;
}

}  // namespace tarn
