// Result-code names, from the library's one list of them, and error lines.
#include "results.h"

#include <cstdio>

#include "api/result_codes.h"

namespace tarn::tool {

std::string ResultName(uint32_t code) {
  if (const char* name = tarn::ResultName(code)) return name;
  return "result " + std::to_string(code);
}

void ReportFailure(const std::string& what, uint32_t code) {
  std::fprintf(stderr, "tarn: %s (%s, %u)\n", what.c_str(), ResultName(code).c_str(),
               static_cast<unsigned>(code));
}

void ReportError(const std::string& what) { std::fprintf(stderr, "tarn: %s\n", what.c_str()); }

}  // namespace tarn::tool
