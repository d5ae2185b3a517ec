// MSG_FIND_REQUEST: a tarn client, beside its enumeration, asks for the
// find's challenge. Answered to every address, never with more bytes than
// it sent and from nothing kept for it (the client's nonce is copied back):
// a forged flood of them makes the host send each forged source one
// datagram as small, within a bound for all addresses that holds what the
// sends cost.
#include "host/find_challenge.h"
#include "host/server_handlers.h"
#include "platform/clock.h"
#include "protocol/message_build.h"
#include "protocol/message_read.h"

namespace tarn {

HandlerOutput OnFindRequest(const TakenMessage& m, uint32_t sender) {
  static_assert(kFindChallengeLength <= kFindRequestLength, "the challenge reflects nothing");
  FindView request{};
  if (!ReadFind(m, &request)) return {};
  const uint32_t now = NowMs();
  const std::optional<uint64_t> value = FindChallengeValue(sender, now);
  if (!value.has_value() || !TakeFindChallenge(HostFindAnswers(), now)) return {};
  HandlerOutput out;
  out.answerLength = BuildFind(out.answer, sizeof out.answer, MSG_FIND_CHALLENGE, *value, request.clientNonce);
  return out;
}

}  // namespace tarn
