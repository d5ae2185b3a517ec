// The environment through the C library.
#include "platform/environment.h"

#include <unistd.h>

#include <cstdlib>

namespace tarn {

bool ReadEnvironmentVariable(const char* name, std::string* value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  *value = text;
  return true;
}

unsigned long CurrentProcessId() { return static_cast<unsigned long>(::getpid()); }

}  // namespace tarn
