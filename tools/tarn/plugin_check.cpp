// The plug-in's file, looked for where the library looks.
#include "plugin_check.h"

#include <filesystem>
#include <system_error>

#include "platform/library_version.h"
#include "transport/plugin_search.h"

namespace tarn::tool {

// Walks the plug-in search directory, without entering its subfolders, and returns "" at the first
// regular file whose name matches kPluginPattern, or else a note that names the directory.
std::string MissingPluginNote() {
  namespace fs = std::filesystem;
  const std::string where = PluginSearchDirectory();
  std::error_code failed;
  // Errors land in failed instead of throwing: an empty or unreadable directory path ends the
  // loop, and the note is returned.
  for (fs::directory_iterator it(where, failed), end; !failed && it != end; it.increment(failed)) {
    std::error_code ignored;
    if (it->is_regular_file(ignored) && MatchesFilePattern(it->path().filename().string(), kPluginPattern)) {
      return "";
    }
  }
  return "--compress: no compression plug-in (" + std::string(kPluginPattern) + ") in " +
         (where.empty() ? std::string("the folder the library looks in") : where) +
         ", where the library looks for it: messages go uncompressed";
}

}  // namespace tarn::tool
