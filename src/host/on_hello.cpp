// MSG_HELLO: a joined tarn client asks to prove itself. The answer echoes
// its nonce with the host's own; both ends then hold the key of the two,
// and the client's first keyed frame proves it (transport/peer_keys.h).
#include "diagnostics/trace.h"
#include "host/host_tables.h"
#include "host/server_handlers.h"
#include "platform/random_source.h"
#include "protocol/message_build.h"
#include "protocol/message_read.h"
#include "transport/peer_keys.h"

namespace tarn {

namespace {

HandlerOutput Dropped() {
  if (Observing()) Count(counters.hellosDropped);
  return {};
}

}  // namespace

HandlerOutput OnHello(const TakenMessage& m, uint32_t sender) {
  HelloView hello{};
  if (!ReadHello(m, &hello)) return {};
  // Only a joined client gets an answer: a stranger's hello would make the
  // host keep a key for whoever sent it.
  if (hello.version == 0 || FindClient(sender) == nullptr) return Dropped();
  uint64_t hostNonce = 0;
  const PeerCheck held = FindPeerCheck(sender);
  if (held.keyed) {
    // The first nonce of a client entry holds until the entry ends: a
    // repeat (its answer was lost, or it confirms with its first keyed
    // frame) is answered the same, and another nonce, which the client
    // never sends twice in one join, is someone else's.
    if (held.key.k0 != hello.clientNonce) return Dropped();
    hostNonce = held.key.k1;
  } else {
    const RandomValue random = RandomU64();
    // Without a nonce no key can be made: the client goes on with the
    // plain check, as with a host that does not answer.
    if (!random.ok) {
      if (Observing()) TraceState("no random value for a hello: the client stays unproven");
      return {};
    }
    hostNonce = random.value;
    SetPeerKey(sender, CheckKey{hello.clientNonce, hostNonce}, PeerRole::kClient, false);
  }
  HandlerOutput out;
  out.answerLength = BuildHelloReply(out.answer, sizeof out.answer, hello.clientNonce, hostNonce);
  return out;
}

}  // namespace tarn
