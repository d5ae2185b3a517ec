// A client's way into a hosted session in an end-to-end test: enumerate the
// host named to tarn_InitTCPIP until a session shows, then join it and poll
// until the host has decided; and the session's record for its host.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "tarn/tarn.h"

namespace tarn::test {

// The record of a session of the application and instance, of maxPlayers
// places, as a host hosts it and EnumerateAndJoin finds it.
inline SessionDesc SessionOf(const uint8_t (&application)[16], const uint8_t (&instance)[16],
                             uint32_t maxPlayers = 4) {
  SessionDesc d{};
  d.size = TARN_SESSION_DESC_SIZE;
  d.maxPlayers = maxPlayers;
  std::memcpy(d.applicationGuid, application, 16);
  std::memcpy(d.instanceGuid, instance, 16);
  return d;
}

// Set by the enumeration thread, read by the test's.
inline std::atomic<bool> gSessionSeen{false};
inline void TARN_CALL OnSessionSeen(SessionDesc*, uint32_t) { gSessionSeen = true; }

// TARN_OK once joined; TARN_ERR_SESSION_NOT_FOUND when no session showed
// within 10 s; else the result of the enumeration or of the join.
inline uint32_t EnumerateAndJoin(const uint8_t (&application)[16], const uint8_t (&instance)[16]) {
  using Clock = std::chrono::steady_clock;
  SessionDesc want{};
  std::memcpy(want.applicationGuid, application, 16);
  gSessionSeen = false;
  uint32_t r = tarn_EnumSessions(&want, 0, OnSessionSeen, 0, 0);
  if (r != TARN_OK) return r;
  const auto found = Clock::now() + std::chrono::seconds(10);
  while (!gSessionSeen && Clock::now() < found) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  tarn_StopEnumSessions();
  if (!gSessionSeen) return TARN_ERR_SESSION_NOT_FOUND;
  SessionDesc join{};
  join.size = TARN_SESSION_DESC_SIZE;
  std::memcpy(join.instanceGuid, instance, 16);
  std::memcpy(join.applicationGuid, application, 16);
  r = tarn_JoinSession(&join);
  const auto decided = Clock::now() + std::chrono::seconds(10);
  while (r == TARN_ERR_JOIN_PENDING && Clock::now() < decided) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    r = tarn_JoinSession(&join);
  }
  return r;
}

}  // namespace tarn::test
