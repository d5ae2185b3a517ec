// Ctrl-C, Ctrl-Break and SIGTERM through the C runtime's signal(), which
// calls the handler on a console thread of its own.
#include "platform/stop_signals.h"

#include <csignal>
#include <initializer_list>

namespace tarn::tool {

namespace {

volatile std::sig_atomic_t gStop = 0;

void OnStop(int which) {
  gStop = 1;
  // The runtime resets the handler before calling it; a second Ctrl-C is
  // caught too, so the closing in progress finishes.
  std::signal(which, OnStop);
}

}  // namespace

void CatchStopSignals() {
  for (int s : {SIGINT, SIGTERM, SIGBREAK}) std::signal(s, OnStop);
}

bool StopRequested() { return gStop != 0; }

}  // namespace tarn::tool
