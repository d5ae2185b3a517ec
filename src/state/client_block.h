// The client block of LibraryState: the joined client's rings, its requests
// to the host and its watch on the host's silence.
#pragma once

#include <atomic>
#include <cstdint>

#include "queue/message_ring.h"
#include "state/storage.h"
#include "tarn/tarn.h"
#include "threads/library_thread.h"
#include "threads/pass_schedule.h"

namespace tarn {

// Each request is handed over through its flags: the application thread
// writes the request's fields and sets the pending flag last (release); the
// ClientThread reads the fields after it has seen the flag (acquire), writes
// the answer, clears the pending flag and sets the done flag last (release);
// the application thread reads the answer after it has seen the done flag.
struct ClientBlock {
  uint32_t serverDataAddress = 0;
  PlayerId serverPlayerId = 0;
  MessageRing clientIncoming{nullptr, {0}, {0}, "clientIncoming"};
  MessageRing clientOutgoing{nullptr, {0}, {0}, "clientOutgoing"};
  // ClientThread only.
  uint32_t silentSeconds = 0;
  uint32_t silentNotices = 0;
  uint32_t lastSilenceTick = 0;
  // The passes that service pending requests, one per client pass interval
  // on the clock from the moment the thread first sees a request pending;
  // not running while none is.
  PassSchedule requestPasses;
  bool requestPassesRunning = false;
  // Set on the ClientThread when the host closed or fell silent; stays set
  // until the next join.
  std::atomic<uint32_t> sessionLost{0};

  // Create request.
  uint32_t createSeq = 0;
  std::atomic<uint32_t> createPending{0};
  std::atomic<uint32_t> createDone{0};
  uint32_t createStatus = 0;
  PlayerDesc createDesc{};
  uint32_t createResend = 0;
  PlayerId createdId = 0;

  // Destroy request.
  std::atomic<uint32_t> destroyPending{0};
  std::atomic<uint32_t> destroyDone{0};
  PlayerId destroyId = 0;
  uint32_t destroyResend = 0;
  uint32_t destroyAttempts = 0;

  // Leave request.
  std::atomic<uint32_t> leavePending{0};
  std::atomic<uint32_t> leaveDone{0};
  uint32_t leaveResend = 0;
  uint32_t leaveAttempts = 0;

  // Application thread only: the player that the last successful create
  // gave this client, as tarn_GetPlayerName reports it.
  uint32_t hasOwnPlayer = 0;
  PlayerId ownPlayerId = 0;
  char ownPlayerName[TARN_PLAYER_NAME_SIZE] = {};

  // Running while the ClientThread runs; its end is the thread's last act,
  // after it released both rings.
  LibraryThread clientThread;
};

// Sets every field to zero; the rings must have been destroyed and the
// thread joined.
inline void ClearClientBlock(ClientBlock& block) { ResetInPlace(block); }

}  // namespace tarn
