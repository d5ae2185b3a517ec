// A directory through FindFirstFileA/FindNextFileA.
#include "platform/directory_listing.h"

#include <windows.h>

namespace tarn {

std::vector<DirectoryFile> ListDirectoryFiles(const std::string& directory) {
  std::vector<DirectoryFile> files;
  if (directory.empty()) return files;
  std::string prefix = directory;
  if (prefix.back() != '\\' && prefix.back() != '/') prefix += '\\';
  WIN32_FIND_DATAA found;
  const HANDLE search = ::FindFirstFileA((prefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return files;
  do {
    // Devices and directories are no files to load.
    const DWORD notFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
    if ((found.dwFileAttributes & notFile) != 0) continue;
    files.push_back({found.cFileName, prefix + found.cFileName});
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  return files;
}

}  // namespace tarn
