// What tells one socket from another, for tests that a socket was kept
// rather than closed and opened again: where the system names its open
// sockets (/proc/self/fd on Linux), the socket's own name, which a new socket
// never shares even when it gets the same handle; elsewhere the handle.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/socket.h"

namespace tarn::test {

inline std::string SocketIdentity(SocketHandle socket) {
  std::error_code error;
  const std::filesystem::path link =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(socket), error);
  const std::string handle = "handle " + std::to_string(socket);
  return error ? handle : handle + " " + link.string();
}

}  // namespace tarn::test
