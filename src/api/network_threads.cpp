// Stopping the enumeration and join threads on behalf of hosting.
#include "api/network_threads.h"

namespace tarn {

// The EnumThread and the JoinThread belong to the discovery and client
// subsystems; this build has neither, so no such thread can be running and
// there is nothing to stop. Whoever adds them stops them here.
void StopOtherNetworkThreads() {}

}  // namespace tarn
