// What the benchmarks' wire-level clients share: the requests that join a
// host and make a player there, and the room for a socket per client.
#pragma once

#include <cstdint>
#include <vector>

namespace tarn::bench {

// The messages a client sends, in this order, to join a session of the
// application without a password and to get its player.
struct JoinRequests {
  std::vector<uint8_t> join;
  std::vector<uint8_t> createPlayer;
};
JoinRequests MakeJoinRequests(const uint8_t* applicationGuid, const char* playerName);

// Raises this process's limit of open files to the most it may have: a
// swarm of thousands of clients holds a socket each.
void RaiseOpenFileLimit();

}  // namespace tarn::bench
