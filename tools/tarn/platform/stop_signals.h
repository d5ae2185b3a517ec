// Stopping a long-running command properly: Ctrl-C and SIGTERM (and
// Ctrl-Break on Windows) only set a flag that the command's loop polls, so
// that it closes its session, telling its peers, before it exits.
#pragma once

namespace tarn::tool {

void CatchStopSignals();
bool StopRequested();

}  // namespace tarn::tool
