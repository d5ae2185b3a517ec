// The network threads other than the ServerThread, as seen by hosting.
#pragma once

namespace tarn {

// Stops a running enumeration and cancels a pending join, returning once
// their threads have ended. Hosting calls it before it starts the
// ServerThread, so that at most one network thread uses the receive socket.
void StopOtherNetworkThreads();

}  // namespace tarn
