// Clearing the host block.
#include "state/host_block.h"

namespace tarn {

void ClearHostBlock(HostBlock& host) {
  host.clientTable = nullptr;
  host.playerTable = nullptr;
  host.serverPlayer = nullptr;
  ClearNetworkThread(host.serverThread);
  ForgetRing(host.hostIncoming);
  ForgetRing(host.hostOutgoing);
  host.lastIdleTick = 0;
}

}  // namespace tarn
