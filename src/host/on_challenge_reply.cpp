// MSG_CHALLENGE_REPLY from an address that holds no key: a stranger echoing
// the challenge its join got, from a session that requires proof or because
// the address was over its join limit (host/join_proof.h). The echo lets its
// next joins be heard; anything else is dropped and counted.
// (The echo of a proven address's challenge is refused with its plain check
// and heard by host/challenge.h instead.)
#include "diagnostics/trace.h"
#include "host/host_tables.h"
#include "host/join_proof.h"
#include "host/server_handlers.h"
#include "platform/clock.h"
#include "protocol/message_read.h"

namespace tarn {

HandlerOutput OnChallengeReply(const TakenMessage& m, uint32_t sender) {
  uint64_t value = 0;
  if (!ReadChallenge(m, &value)) return {};
  const bool taken = FindClient(sender) == nullptr && TakeJoinChallengeEcho(sender, value, NowMs());
  if (!taken && Observing()) Count(counters.challengesDropped);
  return {};
}

}  // namespace tarn
