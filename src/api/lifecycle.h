// Start-up, the opening and closing of the UDP endpoints, and shutdown.
#pragma once

#include <cstdint>

namespace tarn {

uint32_t Init();
// Makes tarn_CloseTCPIP's tests itself: its result is that of closing the
// endpoints.
uint32_t Close();
// Each once its export has made its tests: initialised for InitTcpip, the
// endpoints open for CloseTcpip.
uint32_t InitTcpip(const char* server);
uint32_t CloseTcpip();

}  // namespace tarn
