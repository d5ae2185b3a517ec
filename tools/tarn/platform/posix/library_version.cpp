// The loaded libtarn.so through the dynamic linker: the real file behind the
// soname link is named for the full version.
#include "platform/library_version.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "tarn/tarn.h"

namespace tarn::tool {

LoadedLibrary FindLoadedLibrary() {
  LoadedLibrary found;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&tarn_Init), &info) == 0 || info.dli_fname == nullptr) return found;
  char real[PATH_MAX];
  found.path = realpath(info.dli_fname, real) != nullptr ? real : info.dli_fname;
  const std::string stem = "libtarn.so.";
  const size_t slash = found.path.rfind('/');
  const std::string file = found.path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (file.compare(0, stem.size(), stem) == 0) found.version = file.substr(stem.size());
  return found;
}

std::string PluginSearchDirectory() {
  const std::string path = FindLoadedLibrary().path;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace tarn::tool
