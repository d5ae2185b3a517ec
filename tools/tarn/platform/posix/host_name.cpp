// Name resolution on POSIX: getaddrinfo restricted to IPv4.
#include "platform/host_name.h"

#include <netdb.h>
#include <sys/socket.h>

namespace tarn::tool {

bool ResolvesToIpv4(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  freeaddrinfo(found);
  return true;
}

}  // namespace tarn::tool
