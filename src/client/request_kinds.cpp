// The client's requests: their table, and the steps every request takes.
#include "client/request_kinds.h"

#include <iterator>

#include "client/client_thread.h"
#include "platform/clock.h"
#include "protocol/message_build.h"
#include "protocol/message_catalogue.h"
#include "protocol/message_read.h"
#include "state/library_state.h"
#include "transport/frames.h"

namespace tarn {

namespace {

uint32_t BuildCreate(uint8_t* out, uint32_t room, const ClientBlock& c) {
  return BuildCreatePlayer(out, room, c.createSeq, c.createDesc);
}
uint32_t BuildDestroy(uint8_t* out, uint32_t room, const ClientBlock& c) {
  return BuildDestroyPlayer(out, room, c.destroyId);
}
uint32_t BuildLeave(uint8_t* out, uint32_t room, const ClientBlock&) { return BuildLeaveSession(out, room); }

// The create reply's status ends the request; a player it created is the
// caller's answer.
bool TakeCreateReply(const TakenMessage& reply, ClientBlock& c, uint32_t* status) {
  CreatePlayerReplyView view;
  if (!ReadCreatePlayerReply(reply, &view)) return false;
  if (view.status == kRequestDone) c.createdId = view.playerId;
  *status = view.status;
  return true;
}
// Whether the host destroyed or refused, the call's result is the same: the
// reply's status is not passed on.
bool TakeAnyReply(const TakenMessage&, ClientBlock&, uint32_t* status) {
  *status = kRequestDone;
  return true;
}

// How many times a request goes out before it is given up: on its first
// pass, then each time its counter has passed resendAbove again.
constexpr uint32_t RequestsBeforeGiveUp(uint32_t resendAbove, uint32_t giveUpPasses) {
  return (giveUpPasses - 1) / (resendAbove + 1) + 1;
}

// A create request goes out on passes 1, 102, 203, 304 and 405, about once a
// second with the same sequence, and ends refused after its 500th pass: the
// caller, a game's loop, waits at most about 5 s for a host that has gone.
constexpr uint32_t kCreateResendAbove = 100;
constexpr uint32_t kCreateRequests = 5;
constexpr uint32_t kCreateGiveUpPasses = 500;
static_assert(RequestsBeforeGiveUp(kCreateResendAbove, kCreateGiveUpPasses) == kCreateRequests,
              "exactly kCreateRequests create requests go out before the give-up");
// The longest that tarn.h lets a call hold its caller; the passes keep the
// clock, one per pass interval from the request's first.
constexpr uint32_t kLongestCallWaitMs = 5000;
static_assert(kCreateGiveUpPasses * kClientPassMs <= kLongestCallWaitMs,
              "a create gives up within the longest wait of a call");

// A destroy request goes out on its 1st and 52nd passes, a leave request on
// its 1st, 27th and 53rd; both end after their 76th pass unless answered,
// within the about 0.8 s that tarn.h gives tarn_DestroyPlayer and
// tarn_CloseSession.
constexpr uint32_t kDestroyResendAbove = 50;
constexpr uint32_t kDestroyRequests = 2;
constexpr uint32_t kLeaveResendAbove = 25;
constexpr uint32_t kLeaveRequests = 3;
constexpr uint32_t kAnswerWaitPasses = 76;
constexpr uint32_t kAnswerWaitMs = 800;
static_assert(RequestsBeforeGiveUp(kDestroyResendAbove, kAnswerWaitPasses) == kDestroyRequests,
              "exactly kDestroyRequests destroy requests go out before the give-up");
static_assert(RequestsBeforeGiveUp(kLeaveResendAbove, kAnswerWaitPasses) == kLeaveRequests,
              "exactly kLeaveRequests leave requests go out before the give-up");
static_assert(kAnswerWaitPasses * kClientPassMs <= kAnswerWaitMs,
              "a destroy and a leave give up within the wait tarn.h gives them");

// In the order in which a pass services the requests.
constexpr RequestRule kRules[] = {
    {RequestKind::Create, &ClientBlock::create, BuildCreate, MSG_CREATE_PLAYER_REPLY, TakeCreateReply,
     kCreateResendAbove, kCreateGiveUpPasses},
    {RequestKind::Destroy, &ClientBlock::destroy, BuildDestroy, MSG_DESTROY_PLAYER_REPLY, TakeAnyReply,
     kDestroyResendAbove, kAnswerWaitPasses},
    {RequestKind::Leave, &ClientBlock::leave, BuildLeave, MSG_LEAVE_SESSION_REPLY, TakeAnyReply,
     kLeaveResendAbove, kAnswerWaitPasses},
};

constexpr const RequestRule* FindRule(RequestKind kind) {
  for (const RequestRule& rule : kRules) {
    if (rule.kind == kind) return &rule;
  }
  return nullptr;
}

constexpr bool EveryKindHasExactlyOneRow() {
  if (std::size(kRules) != kRequestKinds) return false;
  for (uint32_t k = 0; k < kRequestKinds; ++k) {
    uint32_t rows = 0;
    for (const RequestRule& rule : kRules) rows += static_cast<uint32_t>(rule.kind) == k ? 1 : 0;
    if (rows != 1) return false;
  }
  return true;
}
static_assert(EveryKindHasExactlyOneRow(), "every request kind has exactly one row");

constexpr bool EveryRowWhole() {
  for (const RequestRule& rule : kRules) {
    if (rule.request == nullptr || rule.build == nullptr || rule.takeReply == nullptr ||
        rule.endingReply == 0 || rule.giveUpPasses == 0) {
      return false;
    }
    // Every request goes out on its first pass.
    if (kResendAtOnce <= rule.resendAbove) return false;
  }
  return true;
}
static_assert(EveryRowWhole(), "every row names its request, its message, its reply and its cadence");

// Each request has its own fields and its own reply: a reply ends one request.
constexpr bool RowsApart() {
  for (const RequestRule& a : kRules) {
    for (const RequestRule& b : kRules) {
      if (&a != &b && (a.request == b.request || a.endingReply == b.endingReply)) return false;
    }
  }
  return true;
}
static_assert(RowsApart(), "no two rows share their fields or their ending reply");

void SendToHost(const uint8_t* msg, uint32_t length) {
  if (length == 0) return;
  SendPlainFrame(msg, static_cast<int32_t>(length), State().session.hostAddress);
}

void ServiceRequest(const RequestRule& rule) {
  LibraryState& s = State();
  ClientBlock& c = s.client;
  PendingRequest& r = c.*rule.request;
  if (c.sessionLost.load(std::memory_order_acquire) != 0) {
    EndRequest(r, kRequestRefused);
    return;
  }
  if (r.resend > rule.resendAbove) {
    r.resend = 0;
    SendToHost(s.buffers.networkBuffer, rule.build(s.buffers.networkBuffer, s.buffers.networkBufferSize, c));
  }
  r.resend += 1;
  r.attempts += 1;
  if (r.attempts >= rule.giveUpPasses) EndRequest(r, kRequestRefused);
}

}  // namespace

const RequestRule& RuleOf(RequestKind kind) { return *FindRule(kind); }

void PostRequest(RequestKind kind) {
  ClientBlock& c = State().client;
  const RequestRule& rule = RuleOf(kind);
  PendingRequest& r = c.*rule.request;
  r.resend = kResendAtOnce;
  r.attempts = 0;
  r.done.store(0, std::memory_order_relaxed);
  r.pending.store(1, std::memory_order_release);
  WakeForQueuedWork(c.link.thread);
}

uint32_t RunRequest(RequestKind kind) {
  PostRequest(kind);
  const PendingRequest& r = RequestOf(State().client, kind);
  while (r.done.load(std::memory_order_acquire) == 0) SleepMs(kWaitStepMs);
  return r.status;
}

bool AnyRequestPending(const ClientBlock& c) {
  for (const RequestRule& rule : kRules) {
    if (Pending(c.*rule.request)) return true;
  }
  return false;
}

void ServicePendingRequests() {
  for (const RequestRule& rule : kRules) {
    if (Pending(State().client.*rule.request)) ServiceRequest(rule);
  }
}

void EndRequestOnReply(const TakenMessage& reply) {
  ClientBlock& c = State().client;
  for (const RequestRule& rule : kRules) {
    if (rule.endingReply != reply.header.type) continue;
    PendingRequest& r = c.*rule.request;
    uint32_t status = kRequestRefused;
    if (Pending(r) && rule.takeReply(reply, c, &status)) EndRequest(r, status);
    return;
  }
}

void EndRequest(PendingRequest& r, uint32_t status) {
  r.status = status;
  r.pending.store(0, std::memory_order_relaxed);
  r.done.store(1, std::memory_order_release);
}

}  // namespace tarn
