// The client's requests: their table, and the steps every request takes.
#include "client/request_kinds.h"

#include <array>

#include "client/client_thread.h"
#include "platform/clock.h"
#include "protocol/message_build.h"
#include "protocol/message_catalogue.h"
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

// Every request goes out on its first pass. A destroy request goes out
// again on its 52nd pass and a leave request on its 27th and 53rd; both end
// after their 76th pass unless answered, about 0.8 s. A create request goes
// out on passes 1, 102, 203, 304 and 405, about once a second with the same
// sequence, and ends refused after its 500th pass: the caller, a game's
// loop, waits at most about 5 s for a host that has gone.
constexpr uint32_t kCreateResendAbove = 100;
constexpr uint32_t kCreateRequests = 5;
constexpr uint32_t kCreateGiveUpPasses = 500;
static_assert((kCreateRequests - 1) * (kCreateResendAbove + 1) + 1 <= kCreateGiveUpPasses &&
                  kCreateGiveUpPasses < kCreateRequests * (kCreateResendAbove + 1) + 1,
              "exactly kCreateRequests create requests go out before the give-up");
// The longest that tarn.h lets a call hold its caller; the passes keep the
// clock, one per pass interval from the request's first.
constexpr uint32_t kLongestCallWaitMs = 5000;
static_assert(kCreateGiveUpPasses * kClientPassMs <= kLongestCallWaitMs,
              "a create gives up within the longest wait of a call");

constexpr std::array<RequestRule, kRequestKinds> kRules = {{
    {&ClientBlock::create, BuildCreate, kCreateResendAbove, kCreateGiveUpPasses},
    {&ClientBlock::destroy, BuildDestroy, 50, 76},
    {&ClientBlock::leave, BuildLeave, 25, 76},
}};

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

const RequestRule& RuleOf(RequestKind kind) { return kRules[static_cast<uint32_t>(kind)]; }

void PostRequest(RequestKind kind) {
  ClientBlock& c = State().client;
  const RequestRule& rule = RuleOf(kind);
  PendingRequest& r = c.*rule.request;
  r.resend = kResendAtOnce;
  r.attempts = 0;
  r.done.store(0, std::memory_order_relaxed);
  r.pending.store(1, std::memory_order_release);
  WakeForQueuedWork(c.clientThread);
}

uint32_t RunRequest(RequestKind kind) {
  PostRequest(kind);
  const PendingRequest& r = RequestOf(State().client, kind);
  while (r.done.load(std::memory_order_acquire) == 0) SleepMs(kWaitStepMs);
  return r.status;
}

bool AnyRequestPending(const ClientBlock& c) {
  for (const RequestRule& rule : kRules) {
    if ((c.*rule.request).pending.load(std::memory_order_acquire) != 0) return true;
  }
  return false;
}

void ServicePendingRequests() {
  for (const RequestRule& rule : kRules) {
    if ((State().client.*rule.request).pending.load(std::memory_order_acquire) != 0) ServiceRequest(rule);
  }
}

void EndRequest(PendingRequest& r, uint32_t status) {
  r.status = status;
  r.pending.store(0, std::memory_order_relaxed);
  r.done.store(1, std::memory_order_release);
}

}  // namespace tarn
