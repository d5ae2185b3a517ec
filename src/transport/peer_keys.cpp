// The table of peer keys: a map under a lock, made on first use and never
// destroyed, so that a network thread still running at process exit finds
// it whole.
#include "transport/peer_keys.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace tarn {
namespace {

struct PeerTable {
  std::mutex lock;
  std::unordered_map<uint32_t, PeerCheck> peers;
};

PeerTable& Table() {
  static PeerTable* const table = new PeerTable;
  return *table;
}

// The entries held. Written under the table's lock (release) and read
// without it (acquire) before the lock is taken: a frame read while a key
// is being set may go by the plain check, as one a moment earlier would
// have.
constinit std::atomic<uint32_t> heldKeys{0};

void Recount(const PeerTable& table) {
  heldKeys.store(static_cast<uint32_t>(table.peers.size()), std::memory_order_release);
}

constinit std::atomic<PlainFromProvenHandler> plainFromProven{nullptr};
constinit std::atomic<const HelloHandlers*> helloHandlers{nullptr};

}  // namespace

void SetPlainFromProvenHandler(PlainFromProvenHandler handler) {
  plainFromProven.store(handler, std::memory_order_release);
}

PlainFromProvenHandler PlainFromProven() { return plainFromProven.load(std::memory_order_acquire); }

void SetHelloHandlers(const HelloHandlers* handlers) {
  helloHandlers.store(handlers, std::memory_order_release);
}

const HelloHandlers* Hellos() { return helloHandlers.load(std::memory_order_acquire); }

void SetPeerKey(uint32_t address, const CheckKey& key, PeerRole role, bool sendAtOnce) {
  PeerTable& table = Table();
  const std::lock_guard<std::mutex> hold(table.lock);
  PeerCheck& peer = table.peers[address];
  peer = PeerCheck{true, sendAtOnce, false, role, key};
  Recount(table);
}

void ForgetPeerKey(uint32_t address) {
  if (heldKeys.load(std::memory_order_acquire) == 0) return;
  PeerTable& table = Table();
  const std::lock_guard<std::mutex> hold(table.lock);
  table.peers.erase(address);
  Recount(table);
}

void ForgetPeerKeys() {
  if (heldKeys.load(std::memory_order_acquire) == 0) return;
  PeerTable& table = Table();
  const std::lock_guard<std::mutex> hold(table.lock);
  table.peers.clear();
  Recount(table);
}

PeerCheck FindPeerCheck(uint32_t address) {
  if (heldKeys.load(std::memory_order_acquire) == 0) return {};
  PeerTable& table = Table();
  const std::lock_guard<std::mutex> hold(table.lock);
  const auto found = table.peers.find(address);
  return found == table.peers.end() ? PeerCheck{} : found->second;
}

bool MarkPeerProven(uint32_t address) {
  PeerTable& table = Table();
  const std::lock_guard<std::mutex> hold(table.lock);
  const auto found = table.peers.find(address);
  if (found == table.peers.end() || found->second.proven) return false;
  PeerCheck& peer = found->second;
  peer.proven = true;
  peer.sendKeyed = true;
  // A client holds its host's key under at most two addresses; a host
  // holds each client's under one.
  if (peer.role == PeerRole::kHost) {
    for (auto& [other, check] : table.peers) {
      if (check.role == PeerRole::kHost && check.key.k0 == peer.key.k0 && check.key.k1 == peer.key.k1) {
        check.sendKeyed = true;
      }
    }
  }
  return true;
}

}  // namespace tarn
