// The join block of LibraryState: one pending join and its JoinThread.
#pragma once

#include <atomic>
#include <cstdint>

#include "tarn/tarn.h"
#include "threads/library_thread.h"
#include "threads/echo_pace.h"

namespace tarn {

struct JoinBlock {
  // Host of the chosen session, network byte order; written before the
  // JoinThread starts.
  uint32_t joinTarget = 0;
  // Application thread only: a join was started and its result not collected.
  uint32_t joinInProgress = 0;
  // 9 while pending; the JoinThread's store of a final result is its last
  // act and publishes everything it wrote before (the client block above all).
  std::atomic<uint32_t> joinResult{0};
  SessionDesc joinDesc{};
  std::atomic<uint32_t> joinCancelled{0};
  // JoinThread only: its echoes of the host's challenges.
  EchoPace challengeEchoes;
  // Its stop request is set by the JoinThread itself after a reply that
  // decides, and by tarn_CancelJoin. The end of its running publishes the
  // thread's writes to a waiting tarn_CancelJoin.
  LibraryThread joinThread;
};

}  // namespace tarn
