// Building a MSG_DATA and taking it as a receiving thread does.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "protocol/message_build.h"
#include "protocol/message_catalogue.h"
#include "protocol/message_read.h"

namespace {

// Times both ends of a MSG_DATA in memory: building one around a payload, and taking and reading
// one built beforehand. The buffers are allocated before the loops, so neither figure includes
// their allocation.
void BM_BuildData(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> payload(n, 0x42);
  // The 12 extra bytes are room for what BuildData adds: a payload of 64 gets a buffer of 76.
  std::vector<uint8_t> out(n + 12);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        tarn::BuildData(out.data(), static_cast<uint32_t>(out.size()), payload.data(), n));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildData)->Arg(64)->Arg(1024);

void BM_TakeData(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> payload(n, 0x42);
  std::vector<uint8_t> msg(n + 12);
  const uint32_t length =
      tarn::BuildData(msg.data(), static_cast<uint32_t>(msg.size()), payload.data(), n);
  for (auto _ : state) {
    tarn::TakenMessage taken;
    tarn::DataView view;
    // ReadData works on what TakeMessage filled in, so it runs only after that succeeds; a refused
    // message would leave just the refusal timed.
    const bool ok = tarn::TakeMessage(tarn::Receiver::ServerThread, msg.data(), length, &taken) &&
                    tarn::ReadData(taken, &view);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(view);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TakeData)->Arg(64)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
