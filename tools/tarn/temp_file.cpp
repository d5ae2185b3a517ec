// The tool's temporary files.
#include "temp_file.h"

#include <filesystem>
#include <system_error>

namespace tarn::tool {

// Only builds a path: no file is created, equal names give equal paths, and a failed folder lookup
// doesn't throw.
std::string TempFilePath(const std::string& name) {
  std::error_code failed;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(failed);
  return ((failed ? std::filesystem::path(".") : folder) / name).string();
}

}  // namespace tarn::tool
