// Whether a host text names an IPv4 address, so that the tool can report an
// address that does not resolve before the library quietly accepts it.
#pragma once

#include <string>

namespace tarn::tool {

bool ResolvesToIpv4(const std::string& host);

}  // namespace tarn::tool
