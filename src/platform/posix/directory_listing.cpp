// A directory through opendir/readdir; stat decides what an entry is, since
// d_type may be unknown and does not follow links.
#include "platform/directory_listing.h"

#include <dirent.h>
#include <sys/stat.h>

namespace tarn {

std::vector<DirectoryFile> ListDirectoryFiles(const std::string& directory) {
  std::vector<DirectoryFile> files;
  if (directory.empty()) return files;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return files;
  const std::string prefix = directory + (directory.back() == '/' ? "" : "/");
  while (const dirent* entry = ::readdir(dir)) {
    std::string path = prefix + entry->d_name;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    files.push_back({entry->d_name, std::move(path)});
  }
  ::closedir(dir);
  return files;
}

}  // namespace tarn
