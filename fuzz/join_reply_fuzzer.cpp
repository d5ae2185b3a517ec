// The JoinThread's handling of MSG_JOIN_REPLY on arbitrary datagrams from
// the chosen host and from strangers. After every input the join's outcome
// is one the interface names (pending, joined, wrong password, rejected); a
// stranger's datagram changes nothing; the host's decides only through a
// reply of exactly 12 bytes, and only an acceptance sets the server player.
// A decided join is followed by a new one, as the application would start.
//
// Input: byte 0 bit 0 sends the message from the chosen host, else from the
// stranger 127.0.0.(3 + bits 1-3). The other bytes are the message.
#include <cstdint>
#include <cstring>

#include "state/library_state.h"
#include "client/join.h"
#include "fuzz_checks.h"
#include "protocol/message_catalogue.h"
#include "platform/byte_order.h"
#include "tarn/tarn.h"

namespace {

using tarn::State;
using tarn::fuzz::Check;

constexpr PlayerId kUnset = 0xA5A5A5A5u;

uint32_t gOutcome = TARN_ERR_JOIN_PENDING;

void StartJoin() {
  tarn::LibraryState& s = State();
  gOutcome = TARN_ERR_JOIN_PENDING;
  s.join.joinThread.stop.store(0);
  s.client.serverPlayerId = kUnset;
}

bool Named(uint32_t outcome) {
  return outcome == TARN_ERR_JOIN_PENDING || outcome == TARN_OK ||
         outcome == TARN_ERR_WRONG_PASSWORD || outcome == TARN_ERR_JOIN_REJECTED;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (tarn_Init() != TARN_OK) std::abort();
  State().join.joinTarget = tarn::fuzz::Loopback(2);
  StartJoin();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536 + 1) return 0;
  tarn::LibraryState& s = State();
  if (s.join.joinThread.stop.load() != 0) StartJoin();
  const bool fromHost = (data[0] & 1u) != 0;
  const uint32_t sender = fromHost ? s.join.joinTarget : tarn::fuzz::Loopback(3u + ((data[0] >> 1) & 7u));
  const uint8_t* msg = data + 1;
  const uint32_t n = static_cast<uint32_t>(size - 1);

  const uint32_t outcomeBefore = gOutcome;
  tarn::OnJoinReply(msg, n, sender, gOutcome);
  const uint32_t done = s.join.joinThread.stop.load();
  Check(Named(gOutcome));

  const bool reply = fromHost && n >= tarn::kJoinReplyLength && tarn::LoadU16(msg) == tarn::MSG_JOIN_REPLY &&
                     tarn::LoadU16(msg + 2) == tarn::kJoinReplyLength;
  if (!reply) {
    Check(done == 0 && gOutcome == outcomeBefore && s.client.serverPlayerId == kUnset);
    return 0;
  }
  // Every reply ends the asking, whatever it says.
  Check(done == 1);
  const uint16_t status = tarn::LoadU16(msg + 4);
  if (status == tarn::kJoinAccepted) {
    Check(gOutcome == TARN_OK && s.client.serverPlayerId == tarn::LoadU32(msg + 8));
    return 0;
  }
  Check(s.client.serverPlayerId == kUnset);
  if (status == tarn::kJoinRefused) {
    Check(gOutcome == (tarn::LoadU16(msg + 6) == tarn::kJoinReasonPassword ? TARN_ERR_WRONG_PASSWORD
                                                                  : TARN_ERR_JOIN_REJECTED));
  } else {
    Check(gOutcome == outcomeBefore);
  }
  return 0;
}
