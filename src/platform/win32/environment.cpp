// The environment block of the process, read through KERNEL32: the C
// runtime's copy would miss variables that the game set after it started.
#include "platform/environment.h"

#include <windows.h>

namespace tarn {

bool ReadEnvironmentVariable(const char* name, std::string* value) {
  char small[256];
  // An empty value also reads as 0 characters; only the error tells it apart.
  ::SetLastError(ERROR_SUCCESS);
  DWORD n = ::GetEnvironmentVariableA(name, small, sizeof small);
  if (n == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
    value->clear();
    return true;
  }
  if (n < sizeof small) {
    value->assign(small, n);
    return true;
  }
  // n is the room needed, terminating zero included.
  std::string text(n, '\0');
  n = ::GetEnvironmentVariableA(name, text.data(), n);
  text.resize(n);
  *value = text;
  return true;
}

unsigned long CurrentProcessId() { return ::GetCurrentProcessId(); }

}  // namespace tarn
