// Finding the compression plug-in's file in the current directory.
#include "transport/plugin_search.h"

#include <filesystem>
#include <system_error>

namespace tarn {

namespace {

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
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::current_path(ec);
  if (ec) return {};
  std::string best;
  std::filesystem::path bestPath;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const std::string name = it->path().filename().string();
    if (!MatchesFilePattern(name, kPluginPattern)) continue;
    if (best.empty() || LessFolded(name, best)) {
      best = name;
      bestPath = it->path();
    }
  }
  if (best.empty()) return {};
  return bestPath.string();
}

}  // namespace tarn
