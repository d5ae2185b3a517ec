// Throughput of the frames' check value.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "transport/check_value.h"

namespace {

// Times the checksum alone and the checksum made during a copy. Both run over buffers filled
// before the loop, so the figures cover the call itself, and iterations times buffer size gives
// the bytes per second.
void BM_CheckValue(benchmark::State& state) {
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31u);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarn::Crc32Mpeg2(data.data(), data.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CheckValue)->Arg(32)->Arg(512)->Arg(8192)->Arg(65536);

void BM_CopyWithCheckValue(benchmark::State& state) {
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
  std::vector<uint8_t> copy(data.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarn::CopyWithCrc32Mpeg2(copy.data(), data.data(), data.size()));
    // Nothing here reads the copied bytes, so a compiler that sees the function's body could
    // otherwise drop the stores and leave only the checksum to time.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CopyWithCheckValue)->Arg(512)->Arg(8192);

}  // namespace

BENCHMARK_MAIN();
