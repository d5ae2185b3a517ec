// Finding the compression plug-in's file in the current directory.
#pragma once

#include <string>
#include <string_view>

namespace tarn {

// The file-name pattern of the compression plug-in.
inline constexpr std::string_view kPluginPattern = "CMPRSS??.DLL";

// Whether a file name matches a pattern the way a directory search matches
// it: letters compared without regard to case, '?' standing for exactly one
// character, '*' for any run of characters.
bool MatchesFilePattern(std::string_view name, std::string_view pattern);

// The full path of the first regular file in the current directory whose name
// matches the plug-in pattern, or "" when there is none. "First" is the
// lowest name in case-insensitive order, so the choice does not depend on the
// order in which a file system happens to list its entries.
std::string FindPluginFile();

}  // namespace tarn
