// Finding the compression plug-in's file in the current directory.
#include "transport/plugin_search.h"

#include "platform/directory_listing.h"

namespace tarn {

namespace {

// Picks one file out of the current directory's listing: each name is tested against the plug-in
// pattern, and of those that match the lowest in folded order wins. Matching and ordering both
// fold ASCII a to z and no other letters, so neither depends on the locale.
char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool LessFolded(const std::string& a, const std::string& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const char x = Fold(a[i]);
    const char y = Fold(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

}  // namespace

bool MatchesFilePattern(std::string_view name, std::string_view pattern) {
  if (pattern.empty()) return name.empty();
  if (pattern.front() == '*') {
    for (size_t skip = 0; skip <= name.size(); ++skip) {
      if (MatchesFilePattern(name.substr(skip), pattern.substr(1))) return true;
    }
    return false;
  }
  if (name.empty()) return false;
  if (pattern.front() != '?' && Fold(pattern.front()) != Fold(name.front())) return false;
  return MatchesFilePattern(name.substr(1), pattern.substr(1));
}

std::string FindPluginFile() {
  const DirectoryFile* best = nullptr;
  const std::vector<DirectoryFile> files = ListCurrentDirectoryFiles();
  for (const DirectoryFile& file : files) {
    if (!MatchesFilePattern(file.name, kPluginPattern)) continue;
    // Strictly less keeps the earlier entry when two names differ only in case. best points into
    // files, which must stay unchanged until the path is copied out.
    if (best == nullptr || LessFolded(file.name, best->name)) best = &file;
  }
  return best == nullptr ? std::string() : best->path;
}

}  // namespace tarn
