// Name resolution on Windows: a dotted address, else gethostbyname.
#include "platform/host_name.h"

#include <winsock2.h>

namespace tarn::tool {

bool ResolvesToIpv4(const std::string& host) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return false;
  bool found = inet_addr(host.c_str()) != INADDR_NONE;
  if (!found) {
    const hostent* entry = gethostbyname(host.c_str());
    found = entry != nullptr && entry->h_addrtype == AF_INET && entry->h_addr_list[0] != nullptr;
  }
  WSACleanup();
  return found;
}

}  // namespace tarn::tool
