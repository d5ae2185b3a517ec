// Run-time loading through LoadLibraryA.
#include "platform/dynamic_library.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace tarn {

// Keeps library handles opaque to callers: a failed load or look-up gives null, and the look-up
// and the release both accept a null library, so a failed load needs no special path.
LibraryHandle OpenLibrary(const char* name) {
  return reinterpret_cast<LibraryHandle>(::LoadLibraryA(name));
}

LibrarySymbol FindLibrarySymbol(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<LibrarySymbol>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(LibraryHandle library) {
  if (library != nullptr) ::FreeLibrary(static_cast<HMODULE>(library));
}

std::string PluginDirectory() {
  char here[MAX_PATH];
  const DWORD length = ::GetCurrentDirectoryA(sizeof here, here);
  if (length == 0 || length >= sizeof here) return {};
  return std::string(here, length);
}

}  // namespace tarn
