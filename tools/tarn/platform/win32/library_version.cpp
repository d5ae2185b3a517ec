// The loaded tarn.dll by the address of one of its exports, and the file
// version from its version resource.
#include "platform/library_version.h"

#include <windows.h>

#include <string>
#include <vector>

#include "tarn/tarn.h"

namespace tarn::tool {

// Both functions return text only when Windows delivers it whole. FindLoadedLibrary goes from the
// address of tarn_Init to its module, then to the file's path and its version resource; a failing
// step returns what is known so far, so path can be set while version is empty.
// PluginSearchDirectory asks for the current directory anew at each call.
LoadedLibrary FindLoadedLibrary() {
  LoadedLibrary found;
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&tarn_Init), &module)) {
    return found;
  }
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(module, path, sizeof path);
  // A path cut short comes back with length equal to the buffer's size, so it counts as not found.
  if (length == 0 || length >= sizeof path) return found;
  found.path = path;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0) return found;
  std::vector<char> data(size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  if (!GetFileVersionInfoA(path, 0, size, data.data()) ||
      !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
      fixedSize < sizeof(VS_FIXEDFILEINFO)) {
    return found;
  }
  found.version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                  std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                  std::to_string(HIWORD(fixed->dwFileVersionLS));
  return found;
}

std::string PluginSearchDirectory() {
  char here[MAX_PATH];
  const DWORD length = GetCurrentDirectoryA(sizeof here, here);
  if (length == 0 || length >= sizeof here) return "";
  return std::string(here, length);
}

}  // namespace tarn::tool
