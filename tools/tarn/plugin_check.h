// Whether the library will find a compression plug-in, as the tool sees it:
// the files where the loaded library looks for one.
#pragma once

#include <string>

namespace tarn::tool {

// "" when a file of the plug-in's name is where the library looks (it loads
// when the endpoints open); otherwise the line that says where none is, and
// that messages go uncompressed.
std::string MissingPluginNote();

}  // namespace tarn::tool
