// tarn_JoinSession, tarn_CancelJoin and the JoinThread.
#include "client/join.h"

#include <cstring>

#include "client/client_requests.h"
#include "client/client_thread.h"
#include "diagnostics/trace.h"
#include "platform/clock.h"
#include "protocol/message_build.h"
#include "protocol/message_catalogue.h"
#include "protocol/message_read.h"
#include "state/library_state.h"
#include "threads/pass_schedule.h"
#include "transport/endpoints.h"
#include "transport/frames.h"
#include "transport/peer_keys.h"
#include "transport/frame_drain.h"
#include "transport/transport_state.h"

namespace tarn {

namespace {

void JoinThreadMain() {
  const TracedThread traced("join");
  JoinBlock& j = State().join;
  uint32_t outcome = TARN_ERR_JOIN_PENDING;
  PassSchedule passes;
  StartPasses(passes, NowMs());
  while (!StopRequested(j.joinThread)) {
    // A reply that decides sets the stop request: no request follows it.
    JoinReceive(outcome);
    if (StopRequested(j.joinThread)) break;
    if (TakeDuePass(passes, NowMs(), kJoinPassMs)) SendJoinRequest();
    WaitForWorkOrDue(j.joinThread, transportState.receiveSocket, MsUntilDue(passes, NowMs()),
                     [] { return false; });
  }
  if (j.joinCancelled.load(std::memory_order_acquire) == 0) {
    if (outcome == TARN_OK) {
      j.joinResult.store(BecomeClient(), std::memory_order_release);
    } else if (outcome != TARN_ERR_JOIN_PENDING) {
      j.joinResult.store(outcome, std::memory_order_release);
    }
  }
  if (Observing()) TraceState("join ends with result %u", j.joinResult.load(std::memory_order_relaxed));
}

uint32_t StartJoinThread() {
  LibraryState& s = State();
  JoinBlock& j = s.join;
  j.joinCancelled.store(0, std::memory_order_relaxed);
  j.challengeEchoes = EchoPace{};
  ClearClientBlock(s.client);
  // A key belongs to one join: this one says hello anew.
  ForgetPeerKeys();
  j.joinResult.store(TARN_ERR_JOIN_PENDING, std::memory_order_relaxed);
  j.joinInProgress = 1;
  if (const uint32_t started = StartLibraryThread(j.joinThread, JoinThreadMain, transportState.waker)) {
    j.joinInProgress = 0;
    return started;
  }
  return TARN_ERR_JOIN_PENDING;
}

}  // namespace

uint32_t StartOrPollJoin(const SessionDesc* desc, SessionFinder findSession,
                         StopOtherThreads stopOthers) {
  LibraryState& s = State();
  JoinBlock& j = s.join;
  if (j.joinInProgress != 0) {
    const uint32_t result = j.joinResult.load(std::memory_order_acquire);
    if (result == TARN_ERR_JOIN_PENDING) return result;
    // A final result is the JoinThread's last act: the join is immediate.
    JoinLibraryThread(j.joinThread);
    j.joinInProgress = 0;
    return result;
  }

  // A new join. The enumeration callback runs on the EnumThread, which
  // cannot wait for its own end; an open session is left alone. Both are
  // tested here, not in the export: a poll of a pending join answers first,
  // also once the accepted join has opened the session.
  if (OnEnumThread()) return TARN_ERR_ENUM_RUNNING;
  if (s.session.inSession.load(std::memory_order_acquire) != 0) return TARN_ERR_IN_SESSION;
  // A join left decided-but-pending by an unknown reply status has ended its
  // thread already; a new join replaces it (nothing to wait for when no
  // thread was started).
  JoinLibraryThread(j.joinThread);

  ClearSessionBlock(s.session);
  j.joinDesc = *desc;
  uint32_t target = 0;
  // A session not found yet leaves a running enumeration to go on looking.
  if (!findSession(desc->instanceGuid, &target)) {
    return TARN_ERR_SESSION_NOT_FOUND;
  }
  j.joinTarget = target;
  // The JoinThread takes over the receive socket from the EnumThread.
  stopOthers();
  // Datagrams that waited for an earlier thread are of no use to this join.
  DiscardWaitingDatagrams();
  return StartJoinThread();
}

uint32_t CancelJoin() {
  LibraryState& s = State();
  JoinBlock& j = s.join;
  if (j.joinInProgress == 0) return TARN_OK;
  j.joinCancelled.store(1, std::memory_order_release);
  StopLibraryThread(j.joinThread);
  j.joinInProgress = 0;
  // The JoinThread may have made the process a client before it saw the
  // cancel; the application asked for no session, so it is left.
  if (s.session.inSession.load(std::memory_order_acquire) != 0 &&
      s.session.role.load(std::memory_order_acquire) == kRoleClient) {
    ClientCloseSession();
  }
  return TARN_OK;
}

void SendJoinRequest() {
  LibraryState& s = State();
  const JoinBlock& j = s.join;
  uint8_t* out = s.buffers.networkBuffer;
  const uint32_t length =
      BuildJoinRequest(out, s.buffers.networkBufferSize, j.joinDesc.applicationGuid,
                       reinterpret_cast<const uint8_t*>(j.joinDesc.password));
  if (length == 0) return;
  SendPlainFrame(out, static_cast<int32_t>(length), j.joinTarget);
}

void OnJoinReply(const uint8_t* msg, uint32_t received, uint32_t sender, uint32_t& outcome) {
  LibraryState& s = State();
  JoinBlock& j = s.join;
  TakenMessage taken;
  if (!TakeMessage(Receiver::JoinThread, msg, received, &taken)) return;
  if (taken.header.type == MSG_CHALLENGE) {
    // As the EnumThread does: the echo ends the entry of this address's
    // earlier process, and the request goes again at once.
    uint64_t value = 0;
    if (!ReadChallenge(taken, &value)) return;
    if (!EchoDue(j.challengeEchoes, sender, j.joinTarget, NowMs())) {
      if (Observing()) Count(counters.challengesDropped);
      return;
    }
    uint8_t echo[kChallengeReplyLength];
    const uint32_t length = BuildChallenge(echo, sizeof echo, MSG_CHALLENGE_REPLY, value);
    SendPlainFrameWithoutWaiting(echo, static_cast<int32_t>(length), sender);
    SendJoinRequest();
    return;
  }
  if (taken.header.type != MSG_JOIN_REPLY || sender != j.joinTarget) return;
  JoinReplyView reply;
  if (!ReadJoinReply(taken, &reply)) return;
  if (reply.status == kJoinAccepted) {
    outcome = TARN_OK;
    s.client.serverPlayerId = reply.serverPlayerId;
  } else if (reply.status == kJoinRefused) {
    outcome = reply.reason == kJoinReasonPassword ? TARN_ERR_WRONG_PASSWORD : TARN_ERR_JOIN_REJECTED;
  }
  RequestStop(j.joinThread);
}

void JoinReceive(uint32_t& outcome) {
  LibraryState& s = State();
  DrainWaitingFrames(s.buffers.networkBuffer, s.buffers.networkBufferSize,
                     [&outcome](const uint8_t* message, uint32_t length, uint32_t sender) {
                       OnJoinReply(message, length, sender, outcome);
                     });
}

uint32_t BecomeClient() {
  LibraryState& s = State();
  s.session.hostAddress = s.join.joinTarget;
  s.client.serverDataAddress = s.startup.serverIp.load(std::memory_order_acquire);
  const uint32_t started = StartClientThread();
  if (started != TARN_OK) {
    s.session.hostAddress = 0;
    return started;
  }
  s.session.role.store(kRoleClient, std::memory_order_release);
  s.session.inSession.store(1, std::memory_order_release);
  return TARN_OK;
}

}  // namespace tarn
