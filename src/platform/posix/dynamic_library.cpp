// Run-time loading through dlopen; the plug-in's directory through dladdr.
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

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

std::string PluginDirectory() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&PluginDirectory), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  // The real file, so that a link to the library finds the plug-in beside
  // what it points to, where the package put both.
  char real[PATH_MAX];
  if (::realpath(info.dli_fname, real) == nullptr) return {};
  std::string path(real);
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace tarn
