// Which tarn library the tool has loaded, and its version, read from the file
// itself: the version resource of the DLL on Windows, the name the shared
// library carries on Linux (libtarn.so.MAJOR.MINOR.PATCH).
#pragma once

#include <string>

namespace tarn::tool {

struct LoadedLibrary {
  std::string path;     // "" when the file cannot be found
  std::string version;  // "" when the file does not say
};

LoadedLibrary FindLoadedLibrary();

// Where the loaded library looks for its compression plug-in: the directory
// that holds it on Linux, the current directory on Windows. "" when it
// cannot be told.
std::string PluginSearchDirectory();

}  // namespace tarn::tool
