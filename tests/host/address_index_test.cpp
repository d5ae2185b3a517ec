// The host's address look-ups through their indexes answer exactly as a scan
// of the tables from index 0 does, whatever mixture of allocations, drops,
// player creations and destructions came before, duplicate addresses
// included.
#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <vector>

#include "host/address_index.h"
#include "host/hosted_session.h"

namespace tarn::test {
namespace {

ClientRecord* ScanClient(uint32_t address) {
  HostBlock& host = State().host;
  for (uint32_t i = 0; i < HostTableLength(); ++i) {
    ClientRecord& c = host.clientTable[i];
    if (c.inUse != 0 && c.address == address) return &c;
  }
  return nullptr;
}

PlayerRecord* ScanPlayerOfClient(uint32_t address) {
  HostBlock& host = State().host;
  for (uint32_t i = 0; i < HostTableLength(); ++i) {
    PlayerRecord& p = host.playerTable[i];
    if (p.inUse != 0 && p.remote != 0 && p.client != nullptr && p.client->address == address) return &p;
  }
  return nullptr;
}

using AddressIndexes = HostedSessionTest;

TEST_F(AddressIndexes, AnswerAsTheScanDoesThroughEveryChangeOfTheTables) {
  HostCaptured(64);
  std::lock_guard<std::mutex> hold(State().host.lock);
  HostBlock& host = State().host;
  ASSERT_TRUE(IndexReady(host.clientIndex));
  ASSERT_TRUE(IndexReady(host.playerIndex));
  // Few addresses for many entries, so that keys collide in the index and
  // one address can stand in several entries.
  std::vector<uint32_t> pool = {0, kReservedClientAddress};
  for (uint32_t i = 0; i < 30; ++i) pool.push_back(LoopbackAddress(static_cast<uint8_t>(2 + i)));
  std::mt19937 random(17);
  const PlayerDesc desc = MakePlayerDesc("indexed");
  const auto pick = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  for (uint32_t step = 0; step < 4000; ++step) {
    const uint32_t address = pool[pick(static_cast<uint32_t>(pool.size()))];
    ClientRecord& client = host.clientTable[pick(HostTableLength())];
    PlayerRecord& player = host.playerTable[pick(HostTableLength())];
    switch (pick(6)) {
      case 0: AllocateClient(address); break;  // duplicates allowed here
      case 1: FindOrAllocateClient(address); break;
      case 2:
        if (client.inUse != 0 && &client != host.clientTable) DropClient(client);
        break;
      case 3:
      case 4:
        if (client.inUse != 0) {
          PlayerId id = 0;
          CreatePlayerRecord(desc, 0, pick(2), &client, &id);
        }
        break;
      default:
        if (player.inUse != 0) DestroyPlayerRecord(player);
        break;
    }
    for (uint32_t a : pool) {
      ASSERT_EQ(FindClient(a), ScanClient(a)) << "step " << step << ", address " << a;
      ASSERT_EQ(FindPlayerOfClient(a), ScanPlayerOfClient(a)) << "step " << step << ", address " << a;
    }
  }
}

}  // namespace
}  // namespace tarn::test
