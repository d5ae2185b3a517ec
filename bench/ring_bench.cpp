// Message ring throughput: push and pop of one 64-byte message on one thread,
// and a stream of 64-byte messages from a writer thread to a reader thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "queue/message_ring.h"

namespace {

using tarn::MessageRing;

void BM_RingPushPopOneThread(benchmark::State& state) {
  MessageRing ring{};
  tarn::CreateRing(ring);
  uint8_t msg[64];
  std::memset(msg, 0x42, sizeof msg);
  uint8_t out[64];
  uint32_t length = 0;
  uint32_t tag = 0;
  for (auto _ : state) {
    tarn::PushMessage(msg, sizeof msg, ring, 7);
    benchmark::DoNotOptimize(tarn::PopMessage(out, &length, ring, &tag));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  tarn::DestroyRing(ring);
}
BENCHMARK(BM_RingPushPopOneThread);

// One iteration is one message pushed; a reader thread pops until told to
// stop and the ring is empty.
void BM_RingTwoThreads(benchmark::State& state) {
  MessageRing ring{};
  tarn::CreateRing(ring);
  std::atomic<bool> done{false};
  std::atomic<uint64_t> popped{0};
  std::thread reader([&] {
    uint8_t out[64];
    uint32_t length = 0;
    uint64_t count = 0;
    for (;;) {
      if (tarn::PopMessage(out, &length, ring, nullptr)) {
        ++count;
      } else if (done.load(std::memory_order_acquire)) {
        if (!tarn::PopMessage(out, &length, ring, nullptr)) break;
        ++count;
      }
    }
    popped.store(count);
  });
  uint8_t msg[64];
  std::memset(msg, 0x42, sizeof msg);
  for (auto _ : state) {
    // A full ring drops the push; try again until the reader made room.
    while (!tarn::PushMessage(msg, sizeof msg, ring, 1)) {
    }
  }
  done.store(true, std::memory_order_release);
  reader.join();
  if (popped.load() != static_cast<uint64_t>(state.iterations())) state.SkipWithError("messages lost");
  state.SetItemsProcessed(state.iterations());
  tarn::DestroyRing(ring);
}
BENCHMARK(BM_RingTwoThreads)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
