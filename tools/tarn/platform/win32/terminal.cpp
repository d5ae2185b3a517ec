// The terminal test on Windows: a console, not a file or a pipe.
#include "platform/terminal.h"

#include <io.h>

#include <cstdio>

namespace tarn::tool {

bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

bool StdinIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

}  // namespace tarn::tool
