// Clearing the client block.
#include "state/client_block.h"

#include <cstring>

namespace tarn {

// Returns the joined client's state to its starting values field by field, leaving the send lock
// alone. The relaxed stores order nothing between threads, so the ClientThread must have ended
// before the call.
void ClearClientBlock(ClientBlock& b) {
  b.serverDataAddress = 0;
  b.serverPlayerId = 0;
  ForgetRing(b.clientIncoming);
  ForgetRing(b.clientOutgoing);
  b.silentSeconds = 0;
  b.silentNotices = 0;
  b.lastSilenceTick = 0;
  b.sessionLost.store(0, std::memory_order_relaxed);
  b.createSeq = 0;
  b.createPending.store(0, std::memory_order_relaxed);
  b.createDone.store(0, std::memory_order_relaxed);
  b.createStatus = 0;
  // Drops the pointer to the caller's playerData without freeing it; the caller owns that memory.
  b.createDesc = PlayerDesc{};
  b.createResend = 0;
  b.createdId = 0;
  b.destroyPending.store(0, std::memory_order_relaxed);
  b.destroyDone.store(0, std::memory_order_relaxed);
  b.destroyId = 0;
  b.destroyResend = 0;
  b.destroyAttempts = 0;
  b.leavePending.store(0, std::memory_order_relaxed);
  b.leaveDone.store(0, std::memory_order_relaxed);
  b.leaveResend = 0;
  b.leaveAttempts = 0;
  b.hasOwnPlayer = 0;
  b.ownPlayerId = 0;
  std::memset(b.ownPlayerName, 0, sizeof b.ownPlayerName);
  ClearNetworkThread(b.clientThread);
}

}  // namespace tarn
