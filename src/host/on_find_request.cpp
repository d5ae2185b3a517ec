// MSG_FIND_REQUEST: a tarn client, beside its enumeration, asks for the
// find's challenge. Answered to every address, never with more bytes than
// it sent and from nothing kept, so that it needs no budget: a forged flood
// of them makes the host send each forged source one datagram as small.
#include "host/find_challenge.h"
#include "host/server_handlers.h"
#include "platform/clock.h"
#include "protocol/message_build.h"

namespace tarn {

HandlerOutput OnFindRequest(const TakenMessage&, uint32_t sender) {
  static_assert(kFindChallengeLength <= kFindRequestLength, "the challenge reflects nothing");
  const std::optional<uint64_t> value = FindChallengeValue(sender, NowMs());
  if (!value.has_value()) return {};
  HandlerOutput out;
  out.answerLength = BuildChallenge(out.answer, sizeof out.answer, MSG_FIND_CHALLENGE, *value);
  return out;
}

}  // namespace tarn
