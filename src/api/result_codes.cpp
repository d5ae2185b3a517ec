// One list of the result codes gives their names.
#include "api/result_codes.h"

#include "tarn/tarn.h"

namespace tarn {

namespace {

// Turns a result code into its name by walking a constant table from the top, each row pairing a
// constant with its own spelling, so value and name come from one token.
struct NamedCode {
  uint32_t code;
  const char* name;
};

// The # operator takes the argument as written, before macro expansion, so the row for TARN_OK
// holds the text "TARN_OK" even if the constant is itself a macro.
#define TARN_NAMED(code) {code, #code}
constexpr NamedCode kNames[] = {
    TARN_NAMED(TARN_OK),
    TARN_NAMED(TARN_ERR_NOT_INITIALIZED),
    TARN_NAMED(TARN_ERR_INVALID_PARAM),
    TARN_NAMED(TARN_ERR_OUT_OF_MEMORY),
    TARN_NAMED(TARN_ERR_NO_SESSION),
    TARN_NAMED(TARN_ERR_PLAYER_NOT_CREATED),
    TARN_NAMED(TARN_ERR_IN_SESSION),
    TARN_NAMED(TARN_ERR_ENUM_RUNNING),
    TARN_NAMED(TARN_ERR_ENUM_NOT_RUNNING),
    TARN_NAMED(TARN_ERR_JOIN_PENDING),
    TARN_NAMED(TARN_ERR_SESSION_NOT_FOUND),
    TARN_NAMED(TARN_ERR_NO_SUCH_PLAYER),
    TARN_NAMED(TARN_ERR_NO_MESSAGE),
    TARN_NAMED(TARN_ERR_NOT_HOST),
    TARN_NAMED(TARN_ERR_NOT_CLIENT),
    TARN_NAMED(TARN_ERR_WRONG_PASSWORD),
    TARN_NAMED(TARN_ERR_LOG_FILE),
    TARN_NAMED(TARN_ERR_FILTER_FILE),
    TARN_NAMED(TARN_ERR_TCPIP_START),
    TARN_NAMED(TARN_ERR_TCPIP_NOT_STARTED),
    TARN_NAMED(TARN_ERR_JOIN_REJECTED),
    TARN_NAMED(TARN_ERR_BAD_DESC_SIZE),
};
#undef TARN_NAMED

}  // namespace

// The result points to a string literal: it lasts for the whole run and must not be freed.
const char* ResultName(uint32_t code) {
  for (const NamedCode& n : kNames) {
    if (n.code == code) return n.name;
  }
  return nullptr;
}

}  // namespace tarn
