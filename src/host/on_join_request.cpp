// MSG_JOIN_REQUEST: a client asks to join. A join creates no player; the only
// limit on places is the client table.
#include "diagnostics/trace.h"
#include "host/host_tables.h"
#include "host/join_proof.h"
#include "host/server_handlers.h"
#include "host/stranger_answers.h"
#include "platform/clock.h"
#include "platform/ipv4_text.h"
#include "protocol/guid.h"
#include "protocol/message_build.h"
#include "protocol/message_read.h"
#include "protocol/password.h"
#include "protocol/player_id.h"
#include "protocol/records.h"
#include "state/library_state.h"

namespace tarn {

namespace {

// Whether a join from sender that would take a place must first prove that
// the address is its own: a stranger's, while the session requires proof,
// until it has echoed a challenge.
bool MustProveItself(uint32_t sender, uint32_t now) {
  return State().host.requireProof && FindClient(sender) == nullptr && !TakeJoinProof(sender, now);
}

// The challenge in place of the join's reply: no bigger than the request,
// and it takes no place. why ends the trace's line.
HandlerOutput Challenged(uint32_t sender, uint32_t now, const char* why) {
  HandlerOutput out;
  const std::optional<uint64_t> value = JoinChallengeValue(sender, now);
  if (!value.has_value()) return out;
  out.answerLength = BuildChallenge(out.answer, sizeof out.answer, MSG_CHALLENGE, *value);
  if (Observing()) {
    char text[kIpv4TextSize];
    FormatAddress(sender, text);
    TraceState("client %s %s: challenged", text, why);
  }
  return out;
}

}  // namespace

HandlerOutput OnJoinRequest(const TakenMessage& m, uint32_t sender) {
  JoinRequestView request{};
  if (!ReadJoinRequest(m, &request)) return {};
  const uint32_t now = NowMs();
  switch (TakeJoinAnswer(HostStrangers(), sender, now, HasJoinProof(sender, now))) {
    case JoinHearing::kNothing:
      return {};
    case JoinHearing::kChallenge:
      return Challenged(sender, now, "is over its join limit");
    case JoinHearing::kHeard:
      break;
  }
  const SessionDesc& hosted = State().session.hostedDesc;

  // The first test that fails decides: another application is told so even
  // when its password is wrong too.
  uint16_t status = kJoinRefused;
  uint16_t reason = kJoinReasonNone;
  if (!GuidsEqual(request.applicationGuid, hosted.applicationGuid)) {
    reason = kJoinReasonApplication;
  } else if ((hosted.flags & kSessionPasswordRequired) != 0 &&
             !PasswordsEqual(request.password, FieldBytes(hosted.password))) {
    reason = kJoinReasonPassword;
  } else if (MustProveItself(sender, now)) {
    return Challenged(sender, now, "must prove itself to join");
  } else if (FindOrAllocateClient(sender) == nullptr) {
    reason = kJoinReasonNoRoom;
  } else {
    status = kJoinAccepted;
  }

  if (status != kJoinAccepted && Observing()) TraceJoinRefused(sender, reason);

  const PlayerRecord* server = State().host.serverPlayer;
  HandlerOutput out;
  out.answerLength = BuildJoinReply(out.answer, sizeof out.answer, status, reason,
                                    server != nullptr ? server->id : kNoPlayer);
  return out;
}

}  // namespace tarn
