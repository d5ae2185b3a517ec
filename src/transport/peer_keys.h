// The keys of the peers that this process has exchanged a hello with, by
// their IPv4 address, and how far each has proven itself. The frame code
// reads them for every frame it builds or reads; the roles write them (the
// host for each joined client that says hello, the client for its host).
//
// A key held for an address means: frames from it may carry the keyed
// check. Until the first keyed frame that is not a hello has come from it,
// frames with the plain check are still taken (they were in flight before
// the peer had the key, or the peer waits to send keyed until this end has
// proven itself); from then on the peer is proven and a plain check from
// its address is a forgery. Frames to it carry the keyed check once it is
// proven, or at once when this end took the key from the peer's keyed hello
// (the host, whose keyed answer then proves it to the client).
//
// Any thread may call these: the table has a lock of its own, held only to
// copy or change entries, and a count read without it, so that a process
// that holds no key pays one relaxed load per frame.
#pragma once

#include <cstdint>
#include <optional>

#include "transport/keyed_check.h"

namespace tarn {

// What the peer at an address is to this process, as the trace names it.
enum class PeerRole : uint8_t { kClient, kHost };

struct PeerCheck {
  bool keyed = false;      // a key is held for the address
  bool sendKeyed = false;  // frames to it carry the keyed check
  bool proven = false;     // a keyed frame came from it: plain ones are refused
  PeerRole role = PeerRole::kClient;
  CheckKey key;
};

// Holds key for address, replacing what was held; sendAtOnce as above.
void SetPeerKey(uint32_t address, const CheckKey& key, PeerRole role, bool sendAtOnce);
void ForgetPeerKey(uint32_t address);
// Forgets every key: a session ends, or the endpoints close.
void ForgetPeerKeys();

// A copy of what is held for address; keyed false when nothing is.
PeerCheck FindPeerCheck(uint32_t address);

// A keyed frame came from address: it is proven, and frames to it carry the
// keyed check from now on, as do frames to any other address that holds the
// key of a proven host (where the client sends its data, when the host
// answers from another). True when it was not proven before.
bool MarkPeerProven(uint32_t address);

// Who hears an intact frame with the plain check from a proven peer's
// address, which the receive refuses all the same: the body (uncompressed,
// length bytes) and the address. The host sets it to challenge the address,
// whose real owner may have restarted; a process without it drops such
// frames. Called on the thread that reads the frame; set while no network
// thread reads (release), read per such frame (acquire).
using PlainFromProvenHandler = void (*)(const uint8_t* body, uint32_t length, uint32_t address);
void SetPlainFromProvenHandler(PlainFromProvenHandler handler);
PlainFromProvenHandler PlainFromProven();

// The host's part in a client's hello, which the receive needs before any
// handler hears the frame: the host keeps no key for a hello until one
// comes with the keyed check of the key it answered with, and a keyed hello
// is not yet the proof (the client may still send plain frames, waiting for
// the host's keyed answer) unless it carries the host's nonce, which the
// client sends once the host has proven itself. Set and read as the
// PlainFromProvenHandler.
struct HelloHandlers {
  // Whether a body (length bytes) that passed the keyed check under key
  // proves its sender: any frame but a hello, and the hello that carries the
  // key's host nonce; the asking hello (no host nonce) proves nobody.
  bool (*proves)(const uint8_t* body, uint32_t length, const CheckKey& key);
  // Whether the body from address, which holds no key, is a hello with the
  // keyed check received of the key that the host's answer to it gave; the
  // key is then held for address and frames to it go keyed. Decided and
  // stored under the host's lock, so that no key outlives the address's
  // client entry.
  bool (*takeKeyedHello)(const uint8_t* body, uint32_t length, uint32_t received, uint32_t address);
};
void SetHelloHandlers(const HelloHandlers* handlers);
const HelloHandlers* Hellos();

}  // namespace tarn
