// Where the tool keeps the files it makes for a run and removes again (the
// statistics file of `tarn host --stats`, the output of each swarm client).
#pragma once

#include <string>

namespace tarn::tool {

// name in the system's temporary folder, or in the current folder when the
// system names none.
std::string TempFilePath(const std::string& name);

}  // namespace tarn::tool
