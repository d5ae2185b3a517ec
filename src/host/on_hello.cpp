// MSG_HELLO: a joined tarn client asks to prove itself. The answer echoes
// its nonce with the host's own, which the host derives from its secret, the
// address, the client's entry and the client's nonce, so that it keeps
// nothing for a hello: a forger's hello in the client's name costs the
// client nothing. The key of the two nonces is held only once a hello comes
// with its keyed check (the frame receive asks HostHelloHandlers), and the
// client's first keyed frame other than an asking hello proves it: its
// hello with the host's nonce, sent once the host has proven itself, or
// anything else (transport/peer_keys.h).
#include <mutex>

#include "diagnostics/trace.h"
#include "host/host_secret.h"
#include "host/host_tables.h"
#include "host/server_handlers.h"
#include "protocol/message_build.h"
#include "protocol/message_read.h"
#include "state/library_state.h"
#include "transport/keyed_check.h"
#include "transport/peer_keys.h"

namespace tarn {

namespace {

HandlerOutput Dropped() {
  if (Observing()) Count(counters.hellosDropped);
  return {};
}

// The hello in body, when it is one that a host answers.
std::optional<HelloView> TakeHello(const uint8_t* body, uint32_t length) {
  TakenMessage taken{};
  HelloView hello{};
  if (!TakeMessage(Receiver::ServerThread, body, length, &taken) || taken.header.type != MSG_HELLO ||
      !ReadHello(taken, &hello) || hello.version == 0) {
    return std::nullopt;
  }
  return hello;
}

// The host's nonce for a hello of the client's entry. The entry's join is
// part of it: a hello of an earlier join from the address, arriving late,
// carries a key that nobody holds now.
std::optional<uint64_t> HostNonce(const ClientRecord& client, uint64_t clientNonce) {
  return HostDerived(client.address, clientNonce ^ client.join);
}

std::optional<HelloView> TakeHelloOfLength(const uint8_t* body, uint32_t length) {
  if (length != kHelloLength) return std::nullopt;
  return TakeHello(body, length);
}

// The asking hello carries no host nonce, and one of another key is not
// the confirmation of this one.
bool Proves(const uint8_t* body, uint32_t length, const CheckKey& key) {
  const std::optional<HelloView> hello = TakeHelloOfLength(body, length);
  return !hello || (hello->hostNonce != 0 && hello->hostNonce == key.k1);
}

// Decided and stored under the host's lock: an entry dropped meanwhile (idle
// or leave on the ServerThread while the application reads the socket)
// would otherwise leave a key that the next joiner from the address cannot
// check. The host's lock comes before the key table's, as in DropClient.
bool TakeKeyedHello(const uint8_t* body, uint32_t length, uint32_t received, uint32_t address) {
  const std::optional<HelloView> hello = TakeHelloOfLength(body, length);
  if (!hello) return false;
  std::lock_guard<std::mutex> hold(State().host.lock);
  const ClientRecord* client = FindClient(address);
  if (client == nullptr) return false;
  const std::optional<uint64_t> hostNonce = HostNonce(*client, hello->clientNonce);
  if (!hostNonce) return false;
  const CheckKey key{hello->clientNonce, *hostNonce};
  if (KeyedCheck(key, body, length) != received) return false;
  SetPeerKey(address, key, PeerRole::kClient, true);
  return true;
}

constexpr HelloHandlers kHostHellos{Proves, TakeKeyedHello};

}  // namespace

const HelloHandlers* HostHelloHandlers() { return &kHostHellos; }

HandlerOutput OnHello(const TakenMessage& m, uint32_t sender) {
  HelloView hello{};
  if (!ReadHello(m, &hello)) return {};
  // Only a joined client gets an answer: a stranger's hello may come from
  // any forged source, and its answer would go to that address.
  const ClientRecord* client = FindClient(sender);
  if (hello.version == 0 || client == nullptr) return Dropped();
  // Every hello of a joined client, plain or keyed, repeated or forged, gets
  // the answer for its own nonce; only the real client can take it.
  const std::optional<uint64_t> hostNonce = HostNonce(*client, hello.clientNonce);
  // Without a secret no key can be made: the client goes on with the plain
  // check, as with a host that does not answer.
  if (!hostNonce) return {};
  HandlerOutput out;
  out.answerLength = BuildHelloReply(out.answer, sizeof out.answer, hello.clientNonce, *hostNonce);
  return out;
}

}  // namespace tarn
