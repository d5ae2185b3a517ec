// The host's challenges: when one goes, and what its echo ends.
#include "host/challenge.h"

#include <mutex>

#include "diagnostics/trace.h"
#include "host/host_send.h"
#include "host/host_tables.h"
#include "platform/clock.h"
#include "platform/ipv4_text.h"
#include "platform/random_source.h"
#include "protocol/message_build.h"
#include "protocol/message_read.h"
#include "state/library_state.h"

namespace tarn {

namespace {

void TraceChallenge(uint32_t address, const char* what) {
  char text[kIpv4TextSize];
  FormatAddress(address, text);
  TraceState("client %s %s", text, what);
}

// What the host sends after the lock: a challenge of length bytes, or none.
struct Challenge {
  uint8_t bytes[kChallengeLength];
  uint32_t length = 0;
};

Challenge Decide(const TakenMessage& taken, uint32_t received, uint32_t address, uint32_t now) {
  ClientRecord* client = FindClient(address);
  if (client == nullptr) return {};
  if (taken.header.type == MSG_CHALLENGE_REPLY) {
    uint64_t echoed = 0;
    if (!ReadChallenge(taken, &echoed)) return {};
    if (client->challenge == 0 || echoed != client->challenge) {
      if (Observing()) Count(counters.challengesDropped);
      return {};
    }
    if (Observing()) TraceChallenge(address, "answered the challenge: its old entry ends");
    DropClient(*client);
    return {};
  }
  // Never more bytes to the address than the request that it seemed to send.
  if (received < kChallengeLength) return {};
  if (client->challenge != 0 && now - client->challengeSentAt < kChallengeGapMs) return {};
  if (client->challenge == 0) {
    const RandomValue random = RandomU64();
    // 0 stands for no challenge out; without a random value the address
    // stays refused until its entry idles out.
    if (!random.ok || random.value == 0) return {};
    client->challenge = random.value;
  }
  client->challengeSentAt = now;
  Challenge out;
  out.length = BuildChallenge(out.bytes, sizeof out.bytes, MSG_CHALLENGE, client->challenge);
  if (Observing()) TraceChallenge(address, "speaks plain: challenged");
  return out;
}

}  // namespace

void ChallengePlainFromProven(const uint8_t* body, uint32_t length, uint32_t address) {
  // Any type the host takes may be a restarted client's first words; the
  // echo is the one that answers.
  TakenMessage taken{};
  if (!TakeMessage(Receiver::ServerThread, body, length, &taken)) return;
  Challenge challenge;
  {
    std::lock_guard<std::mutex> hold(State().host.lock);
    challenge = Decide(taken, length, address, NowMs());
  }
  if (challenge.length != 0) {
    SendHostFrameWithPlainCheck(challenge.bytes, challenge.length, address);
  }
}

}  // namespace tarn
