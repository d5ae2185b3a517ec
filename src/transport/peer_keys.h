// The keys of the peers that this process has exchanged a hello with, by
// their IPv4 address, and how far each has proven itself. The frame code
// reads them for every frame it builds or reads; the roles write them (the
// host for each joined client that says hello, the client for its host).
//
// A key held for an address means: frames from it may carry the keyed
// check. Until the first keyed frame has come from it, frames with the
// plain check are still taken (they were in flight before the peer had the
// key); from then on the peer is proven and a plain check from its address
// is a forgery. Frames to it carry the keyed check once it is proven, or at
// once when this end holds the key as the asker (the client, whose keyed
// frames prove it to the host).
//
// Any thread may call these: the table has a lock of its own, held only to
// copy or change one entry, and a count read without it, so that a process
// that holds no key pays one relaxed load per frame.
#pragma once

#include <cstdint>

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
// keyed check from now on. True when it was not proven before.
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

}  // namespace tarn
