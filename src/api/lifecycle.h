// Start-up, the opening and closing of the UDP endpoints, and shutdown.
#pragma once

#include <cstdint>

namespace tarn {

uint32_t Init();
uint32_t Close();
uint32_t InitTcpip(const char* server);
uint32_t CloseTcpip();

}  // namespace tarn
