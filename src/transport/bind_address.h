// The local IPv4 address that both endpoints bind: the any-address, or the
// one that TARN_BIND names, so that several processes on one machine can each
// use an address of their own (127.0.0.2, 127.0.0.3, ...) at the same ports.
#pragma once

#include <cstdint>

namespace tarn {

inline constexpr char kBindVariable[] = "TARN_BIND";

// Exactly four decimal numbers from 0 to 255 joined by dots, nothing else;
// the address in network byte order. False for any other text.
bool ParseIpv4Address(const char* text, uint32_t* address);

// The address TARN_BIND names, or the any-address when it is unset or empty.
// False when it is set to text that is no IPv4 address.
bool BindAddressFromEnvironment(uint32_t* address);

}  // namespace tarn
