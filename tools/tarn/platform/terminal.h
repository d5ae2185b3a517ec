// Whether the tool's standard output is a terminal: live progress lines,
// rewritten in place, go only there, never into a file or a pipe.
#pragma once

namespace tarn::tool {

bool StdoutIsTerminal();

}  // namespace tarn::tool
