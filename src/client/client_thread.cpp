// The ClientThread and its passes.
#include "client/client_thread.h"

#include <cstring>
#include <mutex>

#include "client/hello.h"
#include "client/request_kinds.h"
#include "diagnostics/trace.h"
#include "client/client_messages.h"
#include "messaging/link.h"
#include "platform/clock.h"
#include "protocol/message_build.h"
#include "protocol/message_catalogue.h"
#include "protocol/message_read.h"
#include "queue/message_ring.h"
#include "state/library_state.h"
#include "tarn/tarn.h"
#include "threads/pass_schedule.h"
#include "transport/batched_send.h"
#include "transport/endpoints.h"
#include "transport/frames.h"
#include "transport/peer_keys.h"
#include "transport/frame_drain.h"
#include "transport/transport_state.h"

namespace tarn {

namespace {

void ClientThreadMain() {
  const TracedThread traced("client");
  ClientBlock& c = State().client;
  BeginClientLoop();
  bool drain = true;
  ApplicationLease lease;
  lease.lookedAt = RealClockMs();
  while (!StopRequested(c.link.thread)) {
    const bool drainFull = ClientWake(NowMs(), drain);
    // While the application reads the socket itself, the thread waits for
    // its queues and its time only, and takes the socket back once the
    // application has stopped reading. Whoever waits for an answer waits
    // inside a call, not reading: while a request is pending, the socket is
    // the thread's, so that the answer ends it within its round trip.
    const uint32_t leftToApplication =
        drainFull || AnyRequestPending(c) ? 0 : MsLeftToApplication(c.link, lease, RealClockMs());
    c.link.socketLeftToApplication.store(leftToApplication > 0, std::memory_order_relaxed);
    const uint32_t untilDue = ClientMsUntilDue(NowMs());
    // A new request starts its passes at once; one already seen waits for
    // its next pass.
    const WaitResult woke = WaitForWorkOrDue(
        c.link.thread, leftToApplication > 0 ? kNoSocket : transportState.receiveSocket,
        leftToApplication > 0 && leftToApplication < untilDue ? leftToApplication : untilDue, [&c] {
          return FlushHasWork(c.link) || RingHasMessages(c.link.handed) ||
                 (!c.requestPassesRunning && AnyRequestPending(c));
        },
        c.link.roomAwaited);
    drain = leftToApplication > 0 ? MsLeftToApplication(c.link, lease, RealClockMs()) == 0
                                  : WakeNeedsDrain(woke, drainFull);
  }
  EndLink(c.link);
  // The session is over, and the host forgets its key with the client's
  // entry: the next enumeration or join speaks plain, and says hello anew.
  ForgetPeerKeys();
}

bool Lost(const ClientBlock& c) { return c.sessionLost.load(std::memory_order_acquire) != 0; }

// A frame from the host that the application read itself is a sign of
// life as one read here is.
void HearHostThroughApplication() {
  ClientBlock& c = State().client;
  if (c.hostHeard.exchange(0, std::memory_order_relaxed) != 0) {
    c.silentSeconds = 0;
    c.silentNotices = 0;
  }
}

}  // namespace

uint32_t StartClientThread() {
  return StartLink(State().client.link, ClientThreadMain, transportState.waker, transportState.applicationWaker);
}

void StopClientThread() {
  StopLibraryThread(State().client.link.thread);
}

void BeginClientLoop() {
  const uint32_t now = NowMs();
  State().client.lastSilenceTick = now;
  BeginHello(now);
}

void ClientPass() {
  const std::lock_guard<std::mutex> pass(State().client.link.passLock);
  HearHostThroughApplication();
  HandleHandedFromHost();
  ClientReceiveAndFlush();
  ServicePendingRequests();
  HelloWake(NowMs());
  WatchSilence(NowMs());
}

bool ClientWake(uint32_t now, bool drain) {
  ClientBlock& c = State().client;
  // What the application's reads handed on came before anything that still
  // waits in the socket; every push into incoming is made under this lock.
  const std::lock_guard<std::mutex> pass(c.link.passLock);
  HearHostThroughApplication();
  HandleHandedFromHost();
  const bool drainFull = ClientReceiveAndFlush(drain);
  if (!AnyRequestPending(c)) {
    c.requestPassesRunning = false;
  } else {
    if (!c.requestPassesRunning) {
      StartPasses(c.requestPasses, now);
      c.requestPassesRunning = true;
    }
    if (TakeDuePass(c.requestPasses, now, kClientPassMs)) ServicePendingRequests();
  }
  HelloWake(now);
  WatchSilence(now);
  return drainFull;
}

uint32_t ClientMsUntilDue(uint32_t now) {
  const ClientBlock& c = State().client;
  uint32_t wait = MsUntilTick(c.lastSilenceTick, now, kSilenceTickMs);
  if (c.requestPassesRunning) {
    const uint32_t untilPass = MsUntilDue(c.requestPasses, now);
    if (untilPass < wait) wait = untilPass;
  }
  if (HelloRunning()) {
    const uint32_t untilHello = MsUntilHelloPass(now);
    if (untilHello < wait) wait = untilHello;
  }
  return wait;
}

bool ClientReceiveAndFlush(bool drain) {
  LibraryState& s = State();
  uint32_t read = 0;
  // Only the host's datagrams count, as messages and as signs of life.
  if (drain) {
    read = DrainOnNetworkThread(
        s.client.link,
        [&s](const uint8_t* message, uint32_t length, uint32_t sender) {
          if (sender == s.session.hostAddress) DispatchFromHost(message, length);
        },
        Expansion::kExpand);
  }
  FlushClientOutgoing();
  return read >= kDrainBatch;
}

void WatchSilence(uint32_t now) {
  ClientBlock& c = State().client;
  // At most one tick is counted per call, and the next is measured from now: a wake-up 3500 ms
  // after the last tick adds one silent second, not three.
  if (TickDue(c.lastSilenceTick, now, kSilenceTickMs)) {
    c.lastSilenceTick = now;
    SilenceTick();
  }
  // The limit is passed on tick 121. The Lost test keeps later ticks from queuing the closing
  // notice again.
  if (c.silentSeconds > kSilenceLimit && !Lost(c)) LoseSession();
}

void DispatchFromHost(const uint8_t* msg, uint32_t received) {
  ClientBlock& c = State().client;
  TakenMessage taken;
  if (TakeMessage(Receiver::ClientThread, msg, received, &taken)) {
    switch (taken.header.type) {
      case MSG_SESSION_CLOSED:
        LoseSession();
        break;
      case MSG_HELLO_REPLY:
        OnHelloReply(taken, NowMs());
        break;
      case MSG_CHALLENGE:
        // A joined client asks for nothing that a challenge answers.
        if (Observing()) Count(counters.challengesDropped);
        break;
      case MSG_DATA: {
        DataView data;
        if (ReadData(taken, &data) && data.payloadSize > 0) {
          Deliver(c.link, data.payload, data.payloadSize, c.serverPlayerId);
        }
        break;
      }
      default:
        // The replies that end the requests, as the request table names them.
        EndRequestOnReply(taken);
        break;
    }
  }
  // Any frame from the host is a sign of life, taken or not.
  c.silentSeconds = 0;
  c.silentNotices = 0;
}

namespace {

// While the session closes, queued data go ahead of the leave only as far as
// the socket takes them without waiting (their sends no longer wait once the
// close has begun, see RoomWaitLimited), and nothing goes after the leave,
// which the host would have heard first: what is left is dropped with the
// ring, and counted.
bool FlushStopsForLeave(const ClientBlock& c, const SendBatch& batch) {
  return Pending(c.leave) && (c.leave.attempts != 0 || batch.roomRanOut);
}

}  // namespace

void FlushClientOutgoing() {
  FlushOutgoing(State().client.link, [](SendBatch& batch, const uint8_t* message, uint32_t length,
                                        uint32_t address) {
    QueuePlainFrame(batch, message, static_cast<int32_t>(length), address);
  }, [](const SendBatch& batch) { return FlushStopsForLeave(State().client, batch); });
}

// Counting towards a notice starts on silent second 16, so the first comes at second 30 (16 to 30
// are 15 ticks), then at 45, 60 and so on up to 120.
void SilenceTick() {
  ClientBlock& c = State().client;
  c.silentSeconds += 1;
  if (c.silentSeconds > kSilenceNoticeAfter && !Lost(c)) {
    c.silentNotices += 1;
    if (c.silentNotices >= kSilenceNoticeEvery) {
      c.silentNotices = 0;
      QueueServerSilent();
    }
  }
}

void LoseSession() {
  LibraryState& s = State();
  uint8_t* out = s.buffers.networkBuffer;
  Deliver(s.client.link, out, BuildSessionClosed(out, s.buffers.networkBufferSize), 0);
  s.client.sessionLost.store(1, std::memory_order_release);
  if (Observing()) TraceState("session lost after %u silent seconds", s.client.silentSeconds);
}

void QueueServerSilent() {
  LibraryState& s = State();
  uint8_t* out = s.buffers.networkBuffer;
  Deliver(s.client.link, out, BuildServerSilent(out, s.buffers.networkBufferSize, s.client.silentSeconds), 0);
}

}  // namespace tarn
