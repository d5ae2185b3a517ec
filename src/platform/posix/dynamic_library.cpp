// Run-time loading through dlopen.
#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace tarn {

// RTLD_NOW makes an unresolved function fail the load here, not at its first call.
LibraryHandle OpenLibrary(const char* name) { return ::dlopen(name, RTLD_NOW | RTLD_LOCAL); }

LibrarySymbol FindLibrarySymbol(LibraryHandle library, const char* name) {
  // On Linux a null handle is RTLD_DEFAULT, so dlsym would search the whole process.
  if (library == nullptr) return nullptr;
  return reinterpret_cast<LibrarySymbol>(::dlsym(library, name));
}

void CloseLibrary(LibraryHandle library) {
  if (library != nullptr) ::dlclose(library);
}

}  // namespace tarn
