// Result-code names, from the library's one list of them, and error lines.
#include "results.h"

#include <cstdio>

#include "api/result_codes.h"
#include "ipv4_text.h"
#include "platform/process.h"
#include "tarn/tarn.h"

namespace tarn::tool {

// Turns result codes into text and prints error lines to standard error. ReportFailure builds its
// line with FailureText, which takes the name from ResultName, and everything printed passes
// through ReportError, which adds the "tarn: " prefix and the line end. ReportOpenFailure picks
// its wording by the result and by TARN_BIND.
std::string ResultName(uint32_t code) {
  // The qualifier selects the library's function, which gives null for an unknown code; without it
  // this function would call itself.
  if (const char* name = tarn::ResultName(code)) return name;
  return "result " + std::to_string(code);
}

std::string FailureText(const std::string& what, uint32_t code) {
  return what + " (" + ResultName(code) + ", " + std::to_string(code) + ")";
}

void ReportFailure(const std::string& what, uint32_t code) { ReportError(FailureText(what, code)); }

void ReportError(const std::string& what) { std::fprintf(stderr, "tarn: %s\n", what.c_str()); }

void ReportOpenFailure(uint16_t port, uint32_t result) {
  const std::string where = "UDP port " + std::to_string(port);
  std::string bind;
  // TARN_BIND is read only for TARN_ERR_TCPIP_START. An empty value counts as unset, so below this
  // block bind always holds text.
  if (result != TARN_ERR_TCPIP_START || !ReadEnvironment("TARN_BIND", &bind) || bind.empty()) {
    ReportFailure("cannot open " + where, result);
    if (result == TARN_ERR_TCPIP_START) {
      ReportError("another process may receive on it: a host and a client on one machine need crossed\n"
                  "  ports, e.g. tarn host --port 5000 --send-port 5001 and\n"
                  "  tarn list 127.0.0.1 --port 5001 --send-port 5000");
    }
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
