// The once-a-second idle tick: drops clients that fell silent, and those that
// joined but created no player in as long.
#include "host/host_tables.h"
#include "host/server_handlers.h"
#include "state/library_state.h"

namespace tarn {

void ServerIdleTick() {
  HostBlock& host = State().host;
  const uint32_t length = HostTableLength();
  for (uint32_t i = 0; i < length; ++i) {
    ClientRecord& client = host.clientTable[i];
    // A join needs no return path, so one forged datagram would hold a
    // player-less entry for as long as the host runs: such an entry idles
    // out like a silent player. The reserved entry is no machine's.
    if (client.inUse == 0 || client.address == kReservedClientAddress) continue;
    client.idleTicks += 1;
    if (client.idleTicks > kIdleTickLimit) DropClient(client);
  }
}

}  // namespace tarn
