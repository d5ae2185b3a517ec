// The client's data path on the application thread: tarn_SendToServer, and
// the client sides of tarn_GetMessage and tarn_GetServerId. The exports make
// the common tests first; these run for role client.
#pragma once

#include <cstdint>

#include "tarn/tarn.h"

namespace tarn {

// The export's own tests included: 2 for no data, a size of 0 or a size
// that the 16-bit length of MSG_DATA cannot carry; 14 unless joined.
uint32_t SendToServer(const uint8_t* data, uint32_t size);

uint32_t ClientGetMessage(uint8_t* buffer, uint32_t* size, uint32_t* tag);
uint32_t ClientGetServerId(PlayerId* out);

}  // namespace tarn
