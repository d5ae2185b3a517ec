// Whether the tool's standard streams are terminals: live progress lines,
// rewritten in place, go only to a terminal, never into a file or a pipe, and
// a typing prompt is for input that a person types.
#pragma once

namespace tarn::tool {

bool StdoutIsTerminal();
bool StdinIsTerminal();

}  // namespace tarn::tool
