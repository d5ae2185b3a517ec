// The frames' check value: CRC-32/MPEG-2 (polynomial 0x04C11DB7, most
// significant bit first, initial value 0xFFFFFFFF, no final XOR).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn {

uint32_t Crc32Mpeg2(const uint8_t* data, size_t n);

// Copies n bytes from source to destination and returns the check value of
// the bytes copied, in one pass. The ranges must not overlap.
uint32_t CopyWithCrc32Mpeg2(uint8_t* destination, const uint8_t* source, size_t n);

// Continues a check value over more bytes (start with kCrc32Mpeg2Initial).
inline constexpr uint32_t kCrc32Mpeg2Initial = 0xFFFFFFFFu;
uint32_t UpdateCrc32Mpeg2(uint32_t crc, const uint8_t* data, size_t n);
uint32_t CopyUpdateCrc32Mpeg2(uint32_t crc, uint8_t* destination, const uint8_t* source, size_t n);

}  // namespace tarn
