// The client block of LibraryState: the joined client's rings, its requests
// to the host and its watch on the host's silence.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "state/link_block.h"
#include "state/storage.h"
#include "tarn/tarn.h"
#include "threads/pass_schedule.h"

namespace tarn {

// Name the client's send and pass locks among the locks kept outside their
// blocks.
struct ClientSendLock;
struct ClientPassLock;

// One request to the host (create a player, destroy a player, leave),
// handed over through its flags: the application thread writes the
// request's fields and sets pending last (release); the ClientThread reads
// the fields after it has seen pending (acquire), writes the answer, clears
// pending and sets done last (release); the application thread reads the
// answer after it has seen done. The application thread waits inside its
// call, so each kind has at most one request outstanding.
struct PendingRequest {
  std::atomic<uint32_t> pending{0};
  std::atomic<uint32_t> done{0};
  // The pass counter of the resend cadence and the passes spent on this
  // request: set as the request starts, then the ClientThread's.
  uint32_t resend = 0;
  uint32_t attempts = 0;
  // How it ended: the status of a create reply, kRequestDone for a destroy
  // or leave reply (whose status the call does not pass on), or
  // kRequestRefused when it ended without a reply.
  uint32_t status = 0;
};

// How far the client's hello to its host has come (client/hello.h).
enum class HelloStage : uint8_t {
  kNone,        // not begun (no ClientThread yet)
  kAsking,      // plain hellos, until an answer echoes the nonce
  kConfirming,  // the key is held: keyed hellos, until the host proves itself
  kProving,     // the host proved itself: keyed hellos with its nonce, which
                // prove the client even when it sends nothing else
  kDone,        // the proving hellos are sent, or the confirmation passes were spent
  kGivenUp,     // no answer (a peer of the original wire): the plain check stays
};

struct ClientBlock {
  uint32_t serverDataAddress = 0;
  PlayerId serverPlayerId = 0;
  // The rings between the application and the ClientThread, its locks, the
  // application's lease on the receive socket and the ClientThread itself.
  // Every push into incoming is made under the pass lock: the ClientThread
  // holds it through each wake-up, the application's reads hold it too.
  Link link{LockOutside<ClientSendLock>(), LockOutside<ClientPassLock>(), "clientIncoming",
            "clientOutgoing", "clientRequests"};
  // Set by the application's own reads when a frame came from the host,
  // taken by the ClientThread as the sign of life that a frame it read
  // itself is.
  std::atomic<uint32_t> hostHeard{0};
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

  // Create request: the number of the latest one (1 for the first after the
  // join), the caller's record (its playerData stays valid while the caller
  // waits), and the PlayerId of the latest reply that created a player.
  PendingRequest create;
  uint32_t createSeq = 0;
  PlayerDesc createDesc{};
  PlayerId createdId = 0;

  // Destroy request, and the player it names.
  PendingRequest destroy;
  PlayerId destroyId = 0;

  // Leave request.
  PendingRequest leave;

  // The hello to the host: ClientThread only. The nonce of this join, the
  // host's nonce of its answer, the stage, the hellos sent in the stage and
  // their passes.
  uint64_t helloNonce = 0;
  uint64_t helloHostNonce = 0;
  HelloStage helloStage = HelloStage::kNone;
  uint32_t hellosSent = 0;
  PassSchedule helloPasses;

  // Application thread only: the player that the last successful create
  // gave this client, as tarn_GetPlayerName reports it.
  uint32_t hasOwnPlayer = 0;
  PlayerId ownPlayerId = 0;
  char ownPlayerName[TARN_PLAYER_NAME_SIZE] = {};
};

// Sets every field to zero; the rings must have been destroyed and the
// thread joined.
inline void ClearClientBlock(ClientBlock& block) { ResetInPlace(block); }

}  // namespace tarn
