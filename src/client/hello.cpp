// The client's hello: its stages on the ClientThread's clock.
#include "client/hello.h"

#include "client/client_thread.h"
#include "client/request_kinds.h"
#include "diagnostics/trace.h"
#include "platform/ipv4_text.h"
#include "platform/random_source.h"
#include "protocol/message_build.h"
#include "protocol/message_read.h"
#include "state/library_state.h"
#include "threads/pass_schedule.h"
#include "transport/frames.h"
#include "transport/peer_keys.h"

namespace tarn {

namespace {

constexpr uint32_t kHelloPassMs = kHelloPassesApart * kClientPassMs;

void DropReply() {
  if (Observing()) Count(counters.hellosDropped);
}

void SendHello() {
  LibraryState& s = State();
  ClientBlock& c = s.client;
  uint8_t* out = s.buffers.networkBuffer;
  // Proving, the hello carries the host's nonce: the host takes that keyed
  // hello as the client's proof, which a quiet client sends nothing else for.
  const uint64_t hostNonce = c.helloStage == HelloStage::kProving ? c.helloHostNonce : 0;
  const uint32_t length = BuildHello(out, s.buffers.networkBufferSize, c.helloNonce, hostNonce);
  // Confirming, the hello goes keyed and nothing else does: the host holds
  // the key only once a keyed hello has come.
  if (length != 0) SendFrameKeyedWhenHeld(out, static_cast<int32_t>(length), s.session.hostAddress);
  s.client.hellosSent += 1;
}

void TraceHelloEnd(const char* how) {
  char text[kIpv4TextSize];
  FormatAddress(State().session.hostAddress, text);
  TraceState("hello to host %s %s", text, how);
}

// The host proved itself when a keyed frame came from it.
bool HostProven() { return FindPeerCheck(State().session.hostAddress).proven; }

// The host proved itself: the proving hellos go out, the first on this pass
// and the rest on the hello cadence, so that one loss leaves the client
// proven.
void BeginProving(uint32_t now) {
  ClientBlock& c = State().client;
  c.helloStage = HelloStage::kProving;
  c.hellosSent = 0;
  StartPasses(c.helloPasses, now);
}

}  // namespace

void BeginHello(uint32_t now) {
  ClientBlock& c = State().client;
  const RandomValue nonce = RandomU64();
  c.hellosSent = 0;
  if (!nonce.ok) {
    c.helloStage = HelloStage::kGivenUp;
    if (Observing()) TraceHelloEnd("not sent: no random value");
    return;
  }
  c.helloNonce = nonce.value;
  c.helloStage = HelloStage::kAsking;
  StartPasses(c.helloPasses, now);
}

bool HelloRunning() {
  const HelloStage stage = State().client.helloStage;
  return stage == HelloStage::kAsking || stage == HelloStage::kConfirming ||
         stage == HelloStage::kProving;
}

uint32_t MsUntilHelloPass(uint32_t now) { return MsUntilDue(State().client.helloPasses, now); }

void HelloWake(uint32_t now) {
  ClientBlock& c = State().client;
  if (!HelloRunning()) return;
  // A lost session, or one being left, has no host to prove.
  if (c.sessionLost.load(std::memory_order_acquire) != 0 || Pending(c.leave)) {
    c.helloStage = HelloStage::kDone;
    return;
  }
  if (c.helloStage == HelloStage::kConfirming && HostProven()) BeginProving(now);
  if (!TakeDuePass(c.helloPasses, now, kHelloPassMs)) return;
  if (c.hellosSent >= kHelloTries) {
    // Proving, the host has had its tries. Confirming, the key stays held:
    // the host's first keyed frame still proves it, and the client's frames
    // go keyed from then on. Asking, the host does not speak hello.
    const bool answered = c.helloStage != HelloStage::kAsking;
    c.helloStage = answered ? HelloStage::kDone : HelloStage::kGivenUp;
    if (!answered && Observing()) TraceHelloEnd("unanswered, given up");
    return;
  }
  SendHello();
}

void OnHelloReply(const TakenMessage& reply, uint32_t now) {
  LibraryState& s = State();
  ClientBlock& c = s.client;
  HelloView answer{};
  if (!ReadHello(reply, &answer)) return;
  if (!HelloRunning() || answer.clientNonce != c.helloNonce) {
    // An answer after the hello was given up, or to a nonce this join never
    // sent, is nobody's to take; repeats of the one taken are expected.
    if (c.helloStage != HelloStage::kDone || answer.clientNonce != c.helloNonce) DropReply();
    return;
  }
  if (c.helloStage == HelloStage::kConfirming) {
    if (!HostProven()) return;
    BeginProving(now);
    HelloWake(now);
    return;
  }
  if (c.helloStage == HelloStage::kProving) return;
  c.helloHostNonce = answer.hostNonce;
  const CheckKey key{c.helloNonce, answer.hostNonce};
  SetPeerKey(s.session.hostAddress, key, PeerRole::kHost, false);
  // The data go where the application's sends go, which is the same host;
  // they go keyed once the host has proven itself at its address.
  if (c.serverDataAddress != 0 && c.serverDataAddress != s.session.hostAddress) {
    SetPeerKey(c.serverDataAddress, key, PeerRole::kHost, false);
  }
  // The first keyed hello goes out at once: the host takes the key from it,
  // and its keyed answer proves the host.
  c.helloStage = HelloStage::kConfirming;
  c.hellosSent = 0;
  StartPasses(c.helloPasses, now);
  HelloWake(now);
}

}  // namespace tarn
