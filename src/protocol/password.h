// The 64-byte password field: the password is the bytes up to the first zero
// byte, or all 64 bytes when the field holds none.
#pragma once

#include <cstdint>

#include "tarn/tarn.h"

namespace tarn {

constexpr uint32_t kPasswordSize = TARN_PASSWORD_SIZE;

// Password fields live in SessionDesc as char and in messages as bytes.
inline const uint8_t* FieldBytes(const char* field) {
  return reinterpret_cast<const uint8_t*>(field);
}

// Number of password bytes in the field: 0 to 64.
uint32_t PasswordLength(const uint8_t* field);

inline bool PasswordIsEmpty(const uint8_t* field) { return field[0] == 0; }

// True when both fields hold the same password; bytes after a zero byte do
// not count.
bool PasswordsEqual(const uint8_t* a, const uint8_t* b);

// Writes the 64-byte request form of a password field: the bytes up to and
// including the first zero byte, the rest of the field zero. A field without
// a zero byte is copied whole.
void CopyPasswordForRequest(uint8_t* dst, const uint8_t* field);

}  // namespace tarn
