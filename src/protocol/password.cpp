// The password-field rules shared by hosting, joining and the join request.
#include "protocol/password.h"

#include <cstring>

namespace tarn {

uint32_t PasswordLength(const uint8_t* field) {
  uint32_t n = 0;
  while (n < kPasswordSize && field[n] != 0) ++n;
  return n;
}

bool PasswordsEqual(const uint8_t* a, const uint8_t* b) {
  const uint32_t n = PasswordLength(a);
  return n == PasswordLength(b) && std::memcmp(a, b, n) == 0;
}

void CopyPasswordForRequest(uint8_t* dst, const uint8_t* field) {
  const uint32_t n = PasswordLength(field);
  std::memcpy(dst, field, n);
  // The zero byte that ends a short password is part of the copy; what
  // follows it in the source field is never sent.
  std::memset(dst + n, 0, kPasswordSize - n);
}

}  // namespace tarn
