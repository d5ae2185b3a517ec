// The names of the library's result codes, public and internal.
#pragma once

#include <cstdint>

namespace tarn {

// The name of a result code ("TARN_ERR_NO_SESSION"), or nullptr for a number
// that is no result code of the library.
const char* ResultName(uint32_t code);

}  // namespace tarn
