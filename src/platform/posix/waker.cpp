// The waker as a non-blocking event counter: a ring adds 1, a reported ring
// reads the count back to 0, and poll() waits on it beside the socket.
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

WaitResult WaitForSocketOrWaker(SocketHandle socket, const Waker& waker, uint32_t timeoutMs) {
  pollfd p[2];
  p[0].fd = socket == kNoSocket ? -1 : Fd(socket);  // poll skips a negative fd
  p[0].events = POLLIN;
  p[0].revents = 0;
  p[1].fd = waker.handle == kNoSocket ? -1 : Fd(waker.handle);
  p[1].events = POLLIN;
  p[1].revents = 0;
  const int timeout = timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(timeoutMs);
  WaitResult result;
  if (::poll(p, 2, timeout) <= 0) return result;
  result.socketReadable = (p[0].revents & (POLLIN | POLLERR)) != 0;
  result.rung = (p[1].revents & POLLIN) != 0;
  if (result.rung) ClearWaker(waker);
  return result;
}

}  // namespace tarn
