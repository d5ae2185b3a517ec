#include "host/host_secret.h"

#include <cstring>

#include "platform/random_source.h"
#include "transport/keyed_check.h"

namespace tarn {

namespace {

struct HostSecret {
  bool held = false;
  CheckKey key;
};

HostSecret secret;

}  // namespace

bool DrawHostSecret() {
  uint8_t bytes[16];
  secret.held = FillRandom(bytes, sizeof bytes);
  std::memcpy(&secret.key.k0, bytes, 8);
  std::memcpy(&secret.key.k1, bytes + 8, 8);
  return secret.held;
}

void ForgetHostSecret() { secret = HostSecret{}; }

std::optional<uint64_t> HostDerived(uint32_t address, uint64_t input) {
  if (!secret.held) return std::nullopt;
  uint8_t message[12];
  std::memcpy(message, &address, 4);
  std::memcpy(message + 4, &input, 8);
  return SipHash24(secret.key, message, sizeof message);
}

}  // namespace tarn
