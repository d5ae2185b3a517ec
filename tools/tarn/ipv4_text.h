// Dotted IPv4 text in the tool: exactly four numbers 0 to 255 joined by dots,
// as the library takes TARN_BIND, with the address in host byte order so that
// `tarn swarm` can count its clients' addresses upwards.
#pragma once

#include <cstdint>
#include <string>

namespace tarn::tool {

bool ParseIpv4(const std::string& text, uint32_t* address);
std::string FormatIpv4(uint32_t address);

}  // namespace tarn::tool
