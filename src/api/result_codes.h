// The result codes and the notice types by name: the one list from which the
// library's log, the tool and the bindings take their names. The values are
// those of tarn.h.
#pragma once

#include <cstdint>

#include "tarn/tarn.h"

// X(name) for every result code, in the order of tarn.h.
#define TARN_RESULT_CODES(X) \
  X(TARN_OK)                       \
  X(TARN_ERR_NOT_INITIALIZED)      \
  X(TARN_ERR_INVALID_PARAM)        \
  X(TARN_ERR_OUT_OF_MEMORY)        \
  X(TARN_ERR_NO_SESSION)           \
  X(TARN_ERR_PLAYER_NOT_CREATED)   \
  X(TARN_ERR_IN_SESSION)           \
  X(TARN_ERR_ENUM_RUNNING)         \
  X(TARN_ERR_ENUM_NOT_RUNNING)     \
  X(TARN_ERR_JOIN_PENDING)         \
  X(TARN_ERR_SESSION_NOT_FOUND)    \
  X(TARN_ERR_NO_SUCH_PLAYER)       \
  X(TARN_ERR_NO_MESSAGE)           \
  X(TARN_ERR_NOT_HOST)             \
  X(TARN_ERR_NOT_CLIENT)           \
  X(TARN_ERR_WRONG_PASSWORD)       \
  X(TARN_ERR_LOG_FILE)             \
  X(TARN_ERR_FILTER_FILE)          \
  X(TARN_ERR_TCPIP_START)          \
  X(TARN_ERR_TCPIP_NOT_STARTED)    \
  X(TARN_ERR_JOIN_REJECTED)        \
  X(TARN_ERR_BAD_DESC_SIZE)

// X(name) for every notice type that tarn_GetMessage delivers with tag 0.
#define TARN_NOTICE_TYPES(X)   \
  X(TARN_MSG_PLAYER_CREATED)   \
  X(TARN_MSG_PLAYER_DESTROYED) \
  X(TARN_MSG_SESSION_CLOSED)   \
  X(TARN_MSG_SERVER_SILENT)

namespace tarn {

// The name of a result code ("TARN_ERR_NO_SESSION"), or nullptr for a number
// that is no result code of the library. As a switch, two codes of one value
// would not compile.
constexpr const char* ResultName(uint32_t code) {
  switch (code) {
#define TARN_RESULT_NAME(name) \
  case name:                   \
    return #name;
    TARN_RESULT_CODES(TARN_RESULT_NAME)
#undef TARN_RESULT_NAME
    default:
      return nullptr;
  }
}

}  // namespace tarn
