// The once-a-second idle tick: drops clients with a player that fell silent.
#include "host/host_tables.h"
#include "host/server_handlers.h"
#include "state/library_state.h"

namespace tarn {

void ServerIdleTick() {
  HostBlock& host = State().host;
  const uint32_t length = HostTableLength();
  for (uint32_t i = 0; i < length; ++i) {
    ClientRecord& client = host.clientTable[i];
    // A machine that never had a player is never dropped for silence.
    if (client.inUse == 0 || client.remotePlayer == 0) continue;
    client.idleSeconds += 1;
    if (client.idleSeconds > kIdleTickLimit) DropClient(client);
  }
}

}  // namespace tarn
