// Keeps C++ exceptions from crossing the C edge.
#pragma once

#include <cstdint>

#include "tarn/tarn.h"

namespace tarn {

// Runs one export's body. Nothing in the library is meant to throw; should a
// standard-library call throw anyway (an allocation, a thread start), the
// export reports it as a lack of resources instead of unwinding into C.
template <typename Body>
uint32_t Shield(Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return TARN_ERR_OUT_OF_MEMORY;
  }
}

}  // namespace tarn
