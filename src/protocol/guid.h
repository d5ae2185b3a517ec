// The 16-byte identifiers (instanceGuid, applicationGuid): raw bytes that are
// copied and compared byte by byte and never interpreted.
#pragma once

#include <cstdint>
#include <cstring>

#include "tarn/tarn.h"

namespace tarn {

constexpr uint32_t kGuidSize = TARN_GUID_SIZE;

inline void CopyGuid(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, kGuidSize); }

inline bool GuidsEqual(const uint8_t* a, const uint8_t* b) {
  return std::memcmp(a, b, kGuidSize) == 0;
}

}  // namespace tarn
