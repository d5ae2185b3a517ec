// The ClientThread's dispatch of its host's messages on arbitrary datagrams,
// with the request handshakes and the silence watch around it. The client
// block lives on from one input to the next, as in a joined session. After
// every input its flags must tell one consistent story, each reply may end
// only the request that waits for it, and the application's ring must hold
// exactly what the interface promises: the host's payload byte for byte, or
// the notices the silence and the host's closing give.
//
// Input: byte 0 controls the pass. Bits 0-1 start a request before the
// message when none of its kind is pending (1 create, 2 destroy, 3 leave),
// as the application thread does; bit 2 runs passes of silence (a second of
// the clock each, no frame) before the message, as many as bits 5-7 choose
// of kSilences, from a few to past the loss of the session; bit 3 runs one
// ordinary pass after it, which services the pending requests; bit 4 starts
// a new session first, as an accepted join does. The other bytes are one
// message from the host.
#include <cstdint>
#include <cstring>
#include <vector>

#include "state/library_state.h"
#include "client/client_thread.h"
#include "client/request_kinds.h"
#include "fuzz_checks.h"
#include "platform/clock.h"
#include "protocol/message_catalogue.h"
#include "platform/byte_order.h"
#include "queue/message_ring.h"
#include "tarn/tarn.h"

namespace {

using tarn::ClientBlock;
using tarn::LoadU16;
using tarn::LoadU32;
using tarn::State;
using tarn::fuzz::Check;

constexpr PlayerId kServerId = TARN_FIRST_PLAYER_ID;
// Silence gives a notice after 30, 45, ... 120 seconds, and loses the
// session after 120.
constexpr uint32_t kFirstSilentNotice = 30;
constexpr uint32_t kSilentNoticeStep = 15;
constexpr uint32_t kLastSilentNotice = 120;
// The lengths of silence, in passes of a second: short ones, around the
// first and second notices, the last notice, and one pass past the loss, in
// which the requests that waited must have ended.
constexpr uint32_t kSilences[8] = {122, 2, 16, 29, 30, 45, 60, 120};

// The notices that a silence of that many seconds gives, from none.
uint32_t SilentNoticesAfter(uint32_t seconds) {
  if (seconds < kFirstSilentNotice) return 0;
  const uint32_t last = seconds < kLastSilentNotice ? seconds : kLastSilentNotice;
  return (last - kFirstSilentNotice) / kSilentNoticeStep + 1;
}

uint32_t gClockMs = 1000;
uint32_t FuzzClock() { return gClockMs; }

struct Requests {
  uint32_t createPending, createDone, createStatus, createSeq;
  PlayerId createdId;
  uint32_t destroyPending, destroyDone, leavePending, leaveDone, lost;
};

Requests Read() {
  const ClientBlock& c = State().client;
  return {c.create.pending.load(), c.create.done.load(), c.create.status, c.createSeq, c.createdId,
          c.destroy.pending.load(), c.destroy.done.load(), c.leave.pending.load(),
          c.leave.done.load(), c.sessionLost.load()};
}

bool SameCreate(const Requests& a, const Requests& b) {
  return a.createPending == b.createPending && a.createDone == b.createDone &&
         a.createStatus == b.createStatus && a.createdId == b.createdId &&
         a.createSeq == b.createSeq;
}

bool SameDestroy(const Requests& a, const Requests& b) {
  return a.destroyPending == b.destroyPending && a.destroyDone == b.destroyDone;
}

bool SameLeave(const Requests& a, const Requests& b) {
  return a.leavePending == b.leavePending && a.leaveDone == b.leaveDone;
}

void CheckFlags(const Requests& r) {
  Check(!(r.createPending != 0 && r.createDone != 0));
  Check(!(r.destroyPending != 0 && r.destroyDone != 0));
  Check(!(r.leavePending != 0 && r.leaveDone != 0));
  Check(r.lost <= 1);
  Check(State().client.serverPlayerId == kServerId);
}

// A new session as an accepted join makes one, on the rings of the last one
// emptied rather than on new ones: rings made anew would allocate their
// slots' buffers again as they fill, so that most inputs would allocate more
// than they free, and libFuzzer then runs its costly leak check on each.
// Emptied, with their cursors back at 0, they are as a new ring is.
void StartSession() {
  tarn::LibraryState& s = State();
  ClientBlock& c = s.client;
  static std::vector<uint8_t> out(65536);
  uint32_t length = 0;
  while (tarn::PopMessage(out.data(), &length, c.link.incoming, nullptr)) {
  }
  while (tarn::PopMessage(out.data(), &length, c.link.outgoing, nullptr)) {
  }
  tarn::RingSlot* incoming = c.link.incoming.slots;
  tarn::RingSlot* outgoing = c.link.outgoing.slots;
  tarn::ClearClientBlock(c);
  c.serverPlayerId = kServerId;
  c.serverDataAddress = s.session.hostAddress;
  if (incoming == nullptr) {
    tarn::CreateRing(c.link.incoming);
    tarn::CreateRing(c.link.outgoing);
  } else {
    c.link.incoming.slots = incoming;
    c.link.outgoing.slots = outgoing;
  }
  tarn::BeginClientLoop();
}

// The application thread's half of each handshake, without its wait.
void StartRequest(uint32_t kind) {
  ClientBlock& c = State().client;
  if (kind == 1 && c.create.pending.load() == 0) {
    c.createSeq += 1;
    c.createDesc = PlayerDesc{};
    std::memcpy(c.createDesc.name, "fuzz", 5);
    tarn::PostRequest(tarn::RequestKind::Create);
  } else if (kind == 2 && c.destroy.pending.load() == 0) {
    c.destroyId = kServerId + 1;
    tarn::PostRequest(tarn::RequestKind::Destroy);
  } else if (kind == 3 && c.leave.pending.load() == 0) {
    tarn::PostRequest(tarn::RequestKind::Leave);
  }
}

// One pass at clock step stepMs: a session already lost at its start ends
// every request that waited. A pass is the thread's wake-up with no datagram
// waiting, since the message of each input is dispatched directly: the
// socket is not read, which on every pass would cost far more than all that
// the passes test.
void Pass(uint32_t stepMs, bool checkFlags) {
  const bool lostBefore = State().client.sessionLost.load() != 0;
  gClockMs += stepMs;
  tarn::ClientWake(gClockMs, false);
  if (lostBefore) {
    const ClientBlock& c = State().client;
    Check(c.create.pending.load() == 0 && c.destroy.pending.load() == 0 && c.leave.pending.load() == 0);
  }
  if (checkFlags) CheckFlags(Read());
}

// What the application's ring may hold after one input.
struct Expected {
  const uint8_t* payload = nullptr;  // the host's data, when one message of it is due
  uint32_t payloadSize = 0;
  uint32_t closedNotices = 0;
  uint32_t silentNotices = 0;
};

void CheckDelivered(const Expected& want) {
  static std::vector<uint8_t> buffer(TARN_MAX_PAYLOAD);
  uint32_t data = 0;
  uint32_t closed = 0;
  uint32_t silent = 0;
  uint32_t lastSilent = 0;
  uint32_t length = 0;
  uint32_t tag = 0;
  while (tarn::PopMessage(buffer.data(), &length, State().client.link.incoming, &tag)) {
    if (tag == kServerId) {
      ++data;
      Check(length == want.payloadSize && std::memcmp(buffer.data(), want.payload, length) == 0);
      continue;
    }
    Check(tag == 0 && length >= 4 && LoadU16(buffer.data() + 2) == length);
    const uint16_t type = LoadU16(buffer.data());
    if (type == TARN_MSG_SESSION_CLOSED) {
      Check(length == 4);
      ++closed;
    } else {
      Check(type == TARN_MSG_SERVER_SILENT && length == 8 && closed == 0);
      // After 30, 45, ... 120 seconds of silence.
      lastSilent = LoadU32(buffer.data() + 4);
      Check(lastSilent == kFirstSilentNotice + kSilentNoticeStep * silent);
      ++silent;
    }
  }
  Check(data == (want.payload != nullptr ? 1u : 0u));
  Check(closed == want.closedNotices);
  Check(silent == want.silentNotices);
}

// The host's message as the interface reads it, and what its dispatch may
// change of the requests that were before.
void CheckDispatch(const uint8_t* msg, uint32_t n, const Requests& before, Expected& want) {
  const Requests after = Read();
  CheckFlags(after);
  const ClientBlock& c = State().client;
  // Any frame from the host is a sign of life.
  Check(c.silentSeconds == 0 && c.silentNotices == 0);

  const uint16_t type = n >= 4 ? LoadU16(msg) : 0;
  const bool createReply = n >= tarn::kCreatePlayerReplyLength && type == tarn::MSG_CREATE_PLAYER_REPLY;
  const bool destroyReply = n >= tarn::kDestroyPlayerReplyLength && type == tarn::MSG_DESTROY_PLAYER_REPLY;
  const bool leaveReply = n >= tarn::kLeaveSessionReplyLength && type == tarn::MSG_LEAVE_SESSION_REPLY;
  const bool closed = n >= 4 && type == tarn::MSG_SESSION_CLOSED;

  if (createReply && before.createPending != 0) {
    const uint32_t status = LoadU32(msg + 4);
    Check(after.createPending == 0 && after.createDone == 1 && after.createStatus == status);
    Check(after.createdId == (status == 0 ? LoadU32(msg + 8) : before.createdId));
  } else {
    Check(SameCreate(before, after));
  }
  if (destroyReply && before.destroyPending != 0) {
    Check(after.destroyPending == 0 && after.destroyDone == 1);
  } else {
    Check(SameDestroy(before, after));
  }
  if (leaveReply && before.leavePending != 0) {
    Check(after.leavePending == 0 && after.leaveDone == 1);
  } else {
    Check(SameLeave(before, after));
  }
  Check(after.lost == (closed ? 1u : before.lost));
  if (closed) want.closedNotices += 1;

  if (n >= tarn::kDataOverhead && type == tarn::MSG_DATA) {
    const uint32_t length = LoadU16(msg + 2);
    if (length > tarn::kDataOverhead && length <= n) {
      want.payload = msg + tarn::kDataPayloadOffset;
      want.payloadSize = length - tarn::kDataOverhead;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tarn::SetClockForTesting(FuzzClock);
  // The requests go to the discard port of a loopback address where nothing
  // listens.
  if (tarn_Init() != TARN_OK || tarn_SetPorts(0, 9) != TARN_OK ||
      tarn_InitTCPIP("127.0.0.2") != TARN_OK) {
    std::abort();
  }
  tarn::LibraryState& s = State();
  s.session.hostAddress = tarn::fuzz::Loopback(2);
  s.session.role.store(tarn::kRoleClient);
  s.session.inSession.store(1);
  StartSession();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536 + 1) return 0;
  const uint8_t control = data[0];
  const uint8_t* msg = data + 1;
  const uint32_t n = static_cast<uint32_t>(size - 1);
  Expected want;

  if ((control & 0x10) != 0) StartSession();
  StartRequest(control & 0x3u);
  if ((control & 0x04) != 0) {
    const bool lost = State().client.sessionLost.load() != 0;
    const uint32_t seconds = kSilences[control >> 5];
    // The flags are checked once the silence ends: on each of its passes the
    // check would cost more than the pass.
    for (uint32_t i = 0; i < seconds; ++i) Pass(tarn::kSilenceTickMs + 1, false);
    CheckFlags(Read());
    if (!lost) {
      want.silentNotices = SilentNoticesAfter(seconds);
      want.closedNotices = seconds > kLastSilentNotice ? 1 : 0;
    }
    Check(State().client.sessionLost.load() == (lost || seconds > kLastSilentNotice ? 1u : 0u));
  }

  const Requests before = Read();
  tarn::DispatchFromHost(msg, n);
  CheckDispatch(msg, n, before, want);
  if ((control & 0x08) != 0) Pass(tarn::kClientPassMs, true);
  CheckDelivered(want);
  return 0;
}
