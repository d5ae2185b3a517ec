// Stopping the enumeration and join threads on behalf of hosting.
#include "api/network_threads.h"

#include "client/join.h"
#include "discovery/enumeration.h"
#include "tarn/tarn.h"

namespace tarn {

uint32_t StopOtherNetworkThreads() {
  if (const uint32_t stopped = StopRunningEnumeration()) return stopped;
  CancelJoin();
  return TARN_OK;
}

}  // namespace tarn
