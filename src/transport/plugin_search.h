// Finding the compression plug-in's file in a directory.
#pragma once

#include <string>
#include <string_view>

namespace tarn {

// The file-name pattern of the compression plug-in.
inline constexpr std::string_view kPluginPattern = "CMPRSS??.DLL";

// A letter in upper case, any other character as it is.
constexpr char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether a file name matches a pattern the way a directory search matches
// it: letters compared without regard to case, '?' standing for exactly one
// character, '*' for any run of characters. Inline, and the header has no
// other dependency, so that the tool can tell whether a plug-in is there as
// the library does.
constexpr bool MatchesFilePattern(std::string_view name, std::string_view pattern) {
  if (pattern.empty()) return name.empty();
  if (pattern.front() == '*') {
    for (size_t skip = 0; skip <= name.size(); ++skip) {
      if (MatchesFilePattern(name.substr(skip), pattern.substr(1))) return true;
    }
    return false;
  }
  if (name.empty()) return false;
  if (pattern.front() != '?' && FoldCase(pattern.front()) != FoldCase(name.front())) return false;
  return MatchesFilePattern(name.substr(1), pattern.substr(1));
}

// The full path of the first regular file in the directory whose name matches
// the plug-in pattern, or "" when there is none. "First" is the lowest name
// in case-insensitive order, so the choice does not depend on the order in
// which a file system happens to list its entries.
std::string FindPluginFile(const std::string& directory);

}  // namespace tarn
