// Finding the compression plug-in's file in a directory.
#include "transport/plugin_search.h"

#include "platform/directory_listing.h"

namespace tarn {

namespace {

// Raw bytes would put "B" (66) before "a" (97); folded, "a" comes first.
bool LessFolded(const std::string& a, const std::string& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const char x = FoldCase(a[i]);
    const char y = FoldCase(b[i]);
    // Compared unsigned, so that bytes above 127 rank after ASCII even where char is signed.
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

}  // namespace

std::string FindPluginFile(const std::string& directory) {
  const DirectoryFile* best = nullptr;
  const std::vector<DirectoryFile> files = ListDirectoryFiles(directory);
  for (const DirectoryFile& file : files) {
    if (!MatchesFilePattern(file.name, kPluginPattern)) continue;
    // best points into files, which must stay unchanged until the return has copied the path out.
    if (best == nullptr || LessFolded(file.name, best->name)) best = &file;
  }
  return best == nullptr ? std::string() : best->path;
}

}  // namespace tarn
