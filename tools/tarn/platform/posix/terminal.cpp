// The terminal test on POSIX.
#include "platform/terminal.h"

#include <unistd.h>

namespace tarn::tool {

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

bool StdinIsTerminal() { return isatty(STDIN_FILENO) != 0; }

}  // namespace tarn::tool
