// The EnumThread and its passes.
#include "discovery/enum_thread.h"

#include <cstring>

#include "diagnostics/trace.h"
#include "discovery/session_list.h"
#include "platform/clock.h"
#include "platform/random_source.h"
#include "protocol/guid.h"
#include "protocol/message_build.h"
#include "protocol/message_catalogue.h"
#include "protocol/message_read.h"
#include "state/library_state.h"
#include "tarn/tarn.h"
#include "threads/pass_schedule.h"
#include "transport/endpoints.h"
#include "transport/frames.h"
#include "transport/frame_drain.h"
#include "transport/transport_state.h"

namespace tarn {

namespace {

// A new nonce for the next find request. When the random source fails the
// request carries 0, which the host copies back like any other.
uint64_t NextFindNonce(FindNonces& nonces) {
  const RandomValue random = RandomU64();
  nonces.previous = nonces.latest;
  nonces.latest = random.ok ? random.value : 0;
  if (nonces.drawn < 2) nonces.drawn += 1;
  return nonces.latest;
}

// Whether a find's challenge answers one of the latest two requests: the
// host's address is public and this port fixed, so anyone can send one.
bool AnswersOurFind(const FindNonces& nonces, uint64_t clientNonce) {
  return (nonces.drawn >= 1 && clientNonce == nonces.latest) ||
         (nonces.drawn >= 2 && clientNonce == nonces.previous);
}

// Asks the host for its sessions, gathers the answers in the session list and reports them to the
// application, all on one thread. Each wake-up drains the socket through OnSessionInfo; a due pass
// first reports the list, then drains and counts. Requests are built in the same network buffer
// that receives, so a send must follow a finished drain.
void EnumThreadMain() {
  const TracedThread traced("enum");
  EnumBlock& e = State().enumeration;
  SendEnumRequest();
  uint32_t passCounter = 0;
  EnumReceiveAndCount(passCounter);
  PassSchedule passes;
  StartPasses(passes, NowMs() + kEnumPassMs);
  while (!StopRequested(e.enumThread)) {
    WaitForWorkOrDue(e.enumThread, transportState.receiveSocket, MsUntilDue(passes, NowMs()),
                     [] { return false; });
    // The answers that came before a stop are reported once more.
    if (StopRequested(e.enumThread)) {
      ReportSessions(e, true);
      break;
    }
    // An answer between passes goes into the list now and is reported, and
    // counted, with the next pass.
    if (!TakeDuePass(passes, NowMs(), kEnumPassMs)) {
      EnumReceive();
      continue;
    }
    // True hands the callback the entries in place, without lock or copy: StoreSession runs on
    // this same thread, so no answer overwrites an entry during its report.
    ReportSessions(e, true);
    EnumReceiveAndCount(passCounter);
  }
}

}  // namespace

void SendEnumRequest() {
  LibraryState& s = State();
  uint8_t* out = s.buffers.networkBuffer;
  const uint32_t host = s.startup.serverIp.load(std::memory_order_acquire);
  const uint32_t length = BuildEnumSessions(out, s.buffers.networkBufferSize, s.enumeration.enumGuid);
  if (length == 0) return;
  SendPlainFrame(out, static_cast<int32_t>(length), host);
  s.enumeration.askedAnswered = false;
  // Beside it the find, which a tarn host answers even when the answers
  // that strangers' enumerations share have run out; a host of the original
  // wire drops it as a type it does not know. The enumeration's cadence
  // repeats it, so it never waits for room.
  uint8_t find[kFindRequestLength];
  const uint64_t nonce = NextFindNonce(s.enumeration.findNonces);
  const uint32_t findLength = BuildFind(find, sizeof find, MSG_FIND_REQUEST, 0, nonce);
  SendPlainFrameWithoutWaiting(find, static_cast<int32_t>(findLength), host);
}

void OnSessionInfo(const uint8_t* msg, uint32_t received, uint32_t sender) {
  TakenMessage taken;
  if (!TakeMessage(Receiver::EnumThread, msg, received, &taken)) return;
  LibraryState& s = State();
  EnumBlock& e = s.enumeration;
  const uint32_t asked = s.startup.serverIp.load(std::memory_order_acquire);
  // A challenge of either kind is echoed only to the host asked, at its
  // pace; any other is dropped and counted.
  const bool find = taken.header.type == MSG_FIND_CHALLENGE;
  if (find || taken.header.type == MSG_CHALLENGE) {
    uint64_t value = 0;
    if (find) {
      FindView challenge{};
      if (!ReadFind(taken, &challenge)) return;
      // Before the pace: a forged flood must not spend the echo that the
      // host's real challenge needs.
      if (!AnswersOurFind(e.findNonces, challenge.clientNonce)) {
        if (Observing()) Count(counters.challengesDropped);
        return;
      }
      // The find's answer would only repeat the one that came: an echo
      // would cost the host a second answer for every enumeration it can
      // afford.
      if (e.askedAnswered) return;
      value = challenge.value;
    } else if (!ReadChallenge(taken, &value)) {
      return;
    }
    if (!EchoDue(find ? e.findEchoes : e.challengeEchoes, sender, asked, NowMs())) {
      if (Observing()) Count(counters.challengesDropped);
      return;
    }
    uint8_t echo[kFindEchoLength];
    static_assert(kFindEchoLength >= kChallengeReplyLength);
    // The find's echo, with the application sought, brings the session's
    // information as an enumeration does. The challenge came because the
    // host heard this address before, from a process that proved itself
    // (this one, before a restart): its echo ends that entry, and the
    // enumeration goes again at once.
    const uint32_t length = find ? BuildFindEcho(echo, sizeof echo, value, e.enumGuid)
                                 : BuildChallenge(echo, sizeof echo, MSG_CHALLENGE_REPLY, value);
    SendPlainFrameWithoutWaiting(echo, static_cast<int32_t>(length), sender);
    if (!find) SendEnumRequest();
    return;
  }
  if (taken.header.type != MSG_SESSION_INFO) return;
  SessionDesc desc;
  if (!ReadSessionInfo(taken, &desc)) return;
  if (!GuidsEqual(desc.applicationGuid, e.enumGuid)) return;
  StoreSession(e, desc, sender, asked);
  if (sender == asked) e.askedAnswered = true;
}

void EnumReceive() {
  LibraryState& s = State();
  DrainWaitingFrames(s.buffers.networkBuffer, s.buffers.networkBufferSize, OnSessionInfo);
}

void EnumReceiveAndCount(uint32_t& passCounter) {
  EnumReceive();
  passCounter += 1;
  // From 0, the 51st call makes 51 > 50 and sends, about 51 * 20 = 1020 ms apart. The call before
  // the loop counts too, so the first repeat comes near 1000 ms.
  if (passCounter > kEnumRequestEvery) {
    passCounter = 0;
    SendEnumRequest();
  }
}

uint32_t StartEnumThread() {
  EnumBlock& e = State().enumeration;
  ClearSessionList(e);
  e.challengeEchoes = EchoPace{};
  e.findEchoes = EchoPace{};
  e.askedAnswered = false;
  e.findNonces = FindNonces{};
  return StartLibraryThread(e.enumThread, EnumThreadMain, transportState.waker);
}

// Callbacks may still run during this wait, as the loop reports once more on a stop.
void StopEnumThread() {
  StopLibraryThread(State().enumeration.enumThread);
}

}  // namespace tarn
