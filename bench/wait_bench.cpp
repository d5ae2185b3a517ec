// How long tarn_WaitForMessage overshoots its time-out when nothing comes:
// a host with its session open on loopback waits T milliseconds again and
// again, and the counters give the median and the 99th percentile of what
// each wait took beyond T. The bound to meet is T + 2 ms at the 99th.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "tarn/tarn.h"

namespace {

using Clock = std::chrono::steady_clock;

const uint8_t kApp[16] = {0xBE, 0x9E, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

bool OpenHost() {
  if (tarn_Init() != TARN_OK || tarn_SetPorts(0, 9) != TARN_OK || tarn_InitTCPIP("127.0.0.1") != TARN_OK) {
    return false;
  }
  SessionDesc desc{};
  desc.size = sizeof desc;
  desc.maxPlayers = 4;
  std::memcpy(desc.applicationGuid, kApp, sizeof kApp);
  return tarn_HostSession(&desc) == TARN_OK;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

void BM_WaitOvershoot(benchmark::State& state) {
  const auto timeoutMs = static_cast<uint32_t>(state.range(0));
  if (!OpenHost()) {
    state.SkipWithError("the host could not open its session");
    tarn_Close();
    return;
  }
  std::vector<double> overshootMs;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const uint32_t result = tarn_WaitForMessage(timeoutMs);
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (result != TARN_ERR_NO_MESSAGE) {
      state.SkipWithError("a message came where none was sent");
      break;
    }
    overshootMs.push_back(took - timeoutMs);
  }
  tarn_Close();
  if (overshootMs.empty()) return;
  state.counters["overshoot_p50_ms"] = Percentile(overshootMs, 0.50);
  state.counters["overshoot_p99_ms"] = Percentile(overshootMs, 0.99);
  state.counters["overshoot_max_ms"] = Percentile(overshootMs, 1.0);
}
BENCHMARK(BM_WaitOvershoot)->Arg(1)->Arg(5)->Arg(20)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
