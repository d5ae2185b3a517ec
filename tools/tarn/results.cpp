// Result-code names and error lines.
#include "results.h"

#include <cstdio>

#include "ipv4_text.h"
#include "platform/process.h"
#include "tarn/tarn.h"

namespace tarn::tool {

std::string ResultName(uint32_t code) {
  struct Name {
    uint32_t code;
    const char* name;
  };
  static const Name kNames[] = {
      {TARN_OK, "TARN_OK"},
      {TARN_ERR_NOT_INITIALIZED, "TARN_ERR_NOT_INITIALIZED"},
      {TARN_ERR_INVALID_PARAM, "TARN_ERR_INVALID_PARAM"},
      {TARN_ERR_OUT_OF_MEMORY, "TARN_ERR_OUT_OF_MEMORY"},
      {TARN_ERR_NO_SESSION, "TARN_ERR_NO_SESSION"},
      {TARN_ERR_PLAYER_NOT_CREATED, "TARN_ERR_PLAYER_NOT_CREATED"},
      {TARN_ERR_IN_SESSION, "TARN_ERR_IN_SESSION"},
      {TARN_ERR_ENUM_RUNNING, "TARN_ERR_ENUM_RUNNING"},
      {TARN_ERR_ENUM_NOT_RUNNING, "TARN_ERR_ENUM_NOT_RUNNING"},
      {TARN_ERR_JOIN_PENDING, "TARN_ERR_JOIN_PENDING"},
      {TARN_ERR_SESSION_NOT_FOUND, "TARN_ERR_SESSION_NOT_FOUND"},
      {TARN_ERR_NO_SUCH_PLAYER, "TARN_ERR_NO_SUCH_PLAYER"},
      {TARN_ERR_NO_MESSAGE, "TARN_ERR_NO_MESSAGE"},
      {TARN_ERR_NOT_HOST, "TARN_ERR_NOT_HOST"},
      {TARN_ERR_NOT_CLIENT, "TARN_ERR_NOT_CLIENT"},
      {TARN_ERR_WRONG_PASSWORD, "TARN_ERR_WRONG_PASSWORD"},
      {TARN_ERR_LOG_FILE, "TARN_ERR_LOG_FILE"},
      {TARN_ERR_FILTER_FILE, "TARN_ERR_FILTER_FILE"},
      {TARN_ERR_TCPIP_START, "TARN_ERR_TCPIP_START"},
      {TARN_ERR_TCPIP_NOT_STARTED, "TARN_ERR_TCPIP_NOT_STARTED"},
      {TARN_ERR_JOIN_REJECTED, "TARN_ERR_JOIN_REJECTED"},
      {TARN_ERR_BAD_DESC_SIZE, "TARN_ERR_BAD_DESC_SIZE"},
  };
  for (const Name& n : kNames) {
    if (n.code == code) return n.name;
  }
  return "result " + std::to_string(code);
}

void ReportFailure(const std::string& what, uint32_t code) {
  std::fprintf(stderr, "tarn: %s (%s, %u)\n", what.c_str(), ResultName(code).c_str(),
               static_cast<unsigned>(code));
}

void ReportError(const std::string& what) { std::fprintf(stderr, "tarn: %s\n", what.c_str()); }

void ReportOpenFailure(uint16_t port, uint32_t result) {
  const std::string where = "UDP port " + std::to_string(port);
  std::string bind;
  if (result != TARN_ERR_TCPIP_START || !ReadEnvironment("TARN_BIND", &bind) || bind.empty()) {
    ReportFailure("cannot open " + where, result);
    return;
  }
  uint32_t address = 0;
  if (!ParseIpv4(bind, &address)) {
    ReportFailure("TARN_BIND=\"" + bind + "\" is not an IPv4 address (four numbers 0 to 255 joined by dots)",
                  result);
    return;
  }
  ReportFailure("TARN_BIND=" + bind + " cannot be bound at " + where +
                    ": no local interface has the address, or the port is in use there",
                result);
}

}  // namespace tarn::tool
