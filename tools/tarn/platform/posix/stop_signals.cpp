// SIGINT, SIGTERM and SIGHUP through sigaction.
#include "platform/stop_signals.h"

#include <signal.h>

#include <initializer_list>

namespace tarn::tool {

namespace {

// Turns the stop signals into a flag that is polled through StopRequested and never cleared; the
// handler does nothing but this one async-signal-safe write.
volatile sig_atomic_t gStop = 0;

void OnStop(int) { gStop = 1; }

}  // namespace

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

bool StopRequested() { return gStop != 0; }

}  // namespace tarn::tool
