// The regular files of a directory, for the plug-in search.
#pragma once

#include <string>
#include <vector>

namespace tarn {

struct DirectoryFile {
  std::string name;  // the entry's name, as the directory holds it
  std::string path;  // the directory's path joined with the name
};

// Every regular file of the directory (a symbolic link counts as what it
// points to; directories and other entries are left out), in the order the
// file system lists them. Empty when the directory cannot be read.
std::vector<DirectoryFile> ListDirectoryFiles(const std::string& directory);

}  // namespace tarn
