// The compression plug-in on game-sized messages: time to compress and to
// expand one message, and the extended frame's size as a share of the plain
// frame (plain frame = message + 4, extended = compressed form + 10), at the
// zlib levels worth considering.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "deflate_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kRoom = 65536;

// A snapshot of entities as a game sends it every tick: 16-byte records of
// id, kind, flags, position (three i16), velocity (three i8), heading and
// health; ids count up, neighbours stand close together, most move slowly.
Bytes GameState(size_t size) {
  Bytes out(size);
  std::mt19937 random(11);
  for (size_t i = 0; i < size; i += 16) {
    const auto id = static_cast<uint16_t>(1000 + i / 16);
    const auto x = static_cast<uint16_t>(2000 + (i / 16) * 37 + random() % 8);
    const auto y = static_cast<uint16_t>(500 + random() % 4);
    const auto z = static_cast<uint16_t>(7000 - (i / 16) * 11);
    const uint8_t record[16] = {
        static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
        static_cast<uint8_t>(i / 16 % 4), 0x01,
        static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
        static_cast<uint8_t>(y), static_cast<uint8_t>(y >> 8),
        static_cast<uint8_t>(z), static_cast<uint8_t>(z >> 8),
        static_cast<uint8_t>(random() % 3), 0, static_cast<uint8_t>(random() % 2 ? 0xFF : 0),
        static_cast<uint8_t>(i / 16 * 5), 100, 0};
    for (size_t k = 0; k < 16 && i + k < size; ++k) {
      out[i + k] = record[k];
    }
  }
  return out;
}

Bytes Noise(size_t size) {
  Bytes out(size);
  std::mt19937 random(5);
  for (uint8_t& b : out) {
    b = static_cast<uint8_t>(random());
  }
  return out;
}

Bytes Payload(int64_t kind, int64_t size) {
  return kind == 0 ? GameState(static_cast<size_t>(size)) : Noise(static_cast<size_t>(size));
}

void SetLabels(benchmark::State& state, int64_t kind) {
  state.SetLabel(kind == 0 ? "game state" : "random");
}

void BM_Compress(benchmark::State& state) {
  const Bytes message = Payload(state.range(0), state.range(1));
  const int level = static_cast<int>(state.range(2));
  Bytes out(kRoom);
  int32_t bits = 0;
  for (auto _ : state) {
    bits = tarn::cmprss::Compress(message.data(), static_cast<uint32_t>(message.size()),
                                  out.data(), kRoom, level);
    benchmark::DoNotOptimize(bits);
    benchmark::ClobberMemory();
  }
  const double plainFrame = static_cast<double>(message.size() + 4);
  state.counters["frame_pct"] = 100.0 * static_cast<double>(bits / 8 + 10) / plainFrame;
  state.counters["form_bytes"] = static_cast<double>(bits / 8);
  SetLabels(state, state.range(0));
}

void BM_Expand(benchmark::State& state) {
  const Bytes message = Payload(state.range(0), state.range(1));
  Bytes form(kRoom, 0);
  const int32_t bits = tarn::cmprss::Compress(
      message.data(), static_cast<uint32_t>(message.size()), form.data(), kRoom,
      static_cast<int>(state.range(2)));
  if (bits < 0) {
    state.SkipWithError("message does not compress into the room");
    return;
  }
  Bytes out(kRoom);
  for (auto _ : state) {
    const int32_t length = tarn::cmprss::Expand(form.data(), kRoom, out.data(), kRoom);
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
  SetLabels(state, state.range(0));
}

// kind (0 game state, 1 random) x message bytes x zlib level
void Arguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind", "bytes", "level"});
  for (int64_t kind : {0, 1}) {
    for (int64_t size : {64, 256, 1200, 16384}) {
      for (int64_t level : {1, 3, 6, 9}) {
        b->Args({kind, size, level});
      }
    }
  }
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Compress)->Apply(Arguments);
BENCHMARK(BM_Expand)->Apply(Arguments);

}  // namespace

BENCHMARK_MAIN();
