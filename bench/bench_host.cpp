// The host's costs: taking one MSG_DATA from a joined client and queueing it
// for the host application (with 1, 64 and 250 joined clients, the sender
// last in the tables), the whole receive path of one datagram, flushing one
// queued message and many, the CPU of the ServerThread of an idle hosted
// session, the receive of an expansion bomb, what a forged enumeration
// flood makes the host send, from one address and from many, and what
// answering a join costs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "cmprss.h"
#include "host/host_send.h"
#include "host/host_tables.h"
#include "host/server_handlers.h"
#include "host/server_thread.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "protocol/message_build.h"
#include "state/library_state.h"
#include "tarn/tarn.h"
#include "transport/compressor.h"
#include "transport/endpoints.h"
#include "transport/frames.h"
#include "transport/transport_state.h"

namespace {

using tarn::State;

const uint32_t kLoopback = tarn::MakeAddress(127, 0, 0, 1);
uint8_t kGuid[16] = {1, 2, 3};

void Discard(const uint8_t*, uint32_t, uint32_t) {}

void Handle(const std::vector<uint8_t>& m, uint32_t sender) {
  tarn::HandleHostMessage(m.data(), static_cast<uint32_t>(m.size()), sender);
}

std::vector<uint8_t> Data(uint32_t payload) {
  std::vector<uint8_t> bytes(payload, 0x5A);
  std::vector<uint8_t> m(payload + 12);
  tarn::BuildData(m.data(), static_cast<uint32_t>(m.size()), bytes.data(), payload);
  return m;
}

// Hosts a session of 256 players whose receive port is also its destination
// port, joins `clients` clients with a player each (the last one from
// 127.0.0.1), and stops the ServerThread so that the benchmark alone drives
// the host; the rings are made again for it.
bool HostForBench(uint32_t clients) {
  if (tarn_Init() != TARN_OK) return false;
  tarn::SetHostFrameSinkForTesting(&Discard);
  tarn_SetPorts(0, 9);
  if (tarn_InitTCPIP(nullptr) != TARN_OK) return false;
  uint16_t port = 0;
  tarn::GetLocalPort(tarn::transportState.receiveSocket, &port);
  tarn::transportState.destinationPort = port;
  SessionDesc desc{};
  desc.size = TARN_SESSION_DESC_SIZE;
  desc.maxPlayers = 256;
  std::memcpy(desc.applicationGuid, kGuid, 16);
  if (tarn_HostSession(&desc) != TARN_OK) return false;
  tarn::StopServerThread();
  tarn::CreateRing(State().host.link.incoming);
  tarn::CreateRing(State().host.link.outgoing);

  uint8_t password[64] = {};
  std::vector<uint8_t> join(84);
  tarn::BuildJoinRequest(join.data(), 84, kGuid, password);
  PlayerDesc player{};
  std::memcpy(player.name, "bench", 6);
  std::vector<uint8_t> create(144);
  tarn::BuildCreatePlayer(create.data(), 144, 1, player);
  for (uint32_t i = 0; i < clients; ++i) {
    const uint32_t address =
        i + 1 == clients ? kLoopback : tarn::MakeAddress(10, 0, static_cast<uint8_t>(i >> 8),
                                                         static_cast<uint8_t>(i));
    Handle(join, address);
    Handle(create, address);
  }
  return true;
}

void Unhost() {
  tarn::SetHostFrameSinkForTesting(nullptr);
  tarn_Close();
}

void DrainIncoming() {
  static uint8_t buffer[65536];
  uint32_t size = 0;
  uint32_t tag = 0;
  while (tarn::PopMessage(buffer, &size, State().host.link.incoming, &tag)) {
  }
}

// Dispatch, lookups and the push into hostIncoming for one MSG_DATA.
void BM_TakeData(benchmark::State& state) {
  if (!HostForBench(static_cast<uint32_t>(state.range(0)))) {
    state.SkipWithError("cannot host");
    return;
  }
  DrainIncoming();
  const std::vector<uint8_t> m = Data(32);
  uint32_t n = 0;
  for (auto _ : state) {
    Handle(m, kLoopback);
    if (++n == 200) {
      state.PauseTiming();
      DrainIncoming();
      n = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  Unhost();
}
BENCHMARK(BM_TakeData)->Arg(1)->Arg(64)->Arg(250);

// The ServerThread's whole cost per received datagram: the pending-byte
// query, the frame receive (socket read and check value) and the take, with
// 250 joined clients. Datagrams are sent in batches of 200 outside the timing.
void BM_ReceiveAndTakeData(benchmark::State& state) {
  if (!HostForBench(250)) {
    state.SkipWithError("cannot host");
    return;
  }
  DrainIncoming();
  const std::vector<uint8_t> m = Data(32);
  uint8_t* buffer = State().buffers.networkBuffer;
  constexpr int kBatch = 200;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kBatch; ++i) {
      tarn::SendPlainFrame(m.data(), static_cast<int32_t>(m.size()), kLoopback);
    }
    state.ResumeTiming();
    int taken = 0;
    while (taken < kBatch && tarn::PendingBytes() > 0) {
      const tarn::ReceiveResult received = tarn::ReceiveFrame(buffer, 65536);
      if (received.senderAddress == 0) continue;
      tarn::HandleHostMessage(buffer, received.bodyLength, received.senderAddress);
      ++taken;
    }
    state.PauseTiming();
    DrainIncoming();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
  Unhost();
}
BENCHMARK(BM_ReceiveAndTakeData);

// One message taken out of hostOutgoing and sent as a plain frame to
// loopback (range 1) or handed to a sink (range 0, the flush alone).
void BM_FlushOne(benchmark::State& state) {
  if (!HostForBench(1)) {
    state.SkipWithError("cannot host");
    return;
  }
  const bool socket = state.range(0) != 0;
  // Sent to the host's own receive port; drained outside the timing.
  if (socket) tarn::SetHostFrameSinkForTesting(nullptr);
  const std::vector<uint8_t> m = Data(32);
  uint8_t buffer[65536];
  for (auto _ : state) {
    tarn::PushMessage(m.data(), static_cast<uint32_t>(m.size()), State().host.link.outgoing,
                      kLoopback);
    tarn::FlushHostOutgoing();
    if (socket) {
      state.PauseTiming();
      while (tarn::PendingBytes() > 0) tarn::ReceiveFrame(buffer, 65536);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  Unhost();
}
BENCHMARK(BM_FlushOne)->Arg(0)->Arg(1);

// range(0) messages of 100 bytes queued in hostOutgoing and sent to loopback
// by one flush, as a host's flush to many clients does: the cost per message
// when a flush has many to send. The queueing and the receiver's drain stay
// outside the timing.
void BM_FlushMany(benchmark::State& state) {
  if (!HostForBench(1)) {
    state.SkipWithError("cannot host");
    return;
  }
  tarn::SetHostFrameSinkForTesting(nullptr);
  const auto count = static_cast<uint32_t>(state.range(0));
  const std::vector<uint8_t> m = Data(88);
  for (auto _ : state) {
    state.PauseTiming();
    for (uint32_t i = 0; i < count; ++i) {
      tarn::PushMessage(m.data(), static_cast<uint32_t>(m.size()), State().host.link.outgoing,
                        kLoopback);
    }
    state.ResumeTiming();
    tarn::FlushHostOutgoing();
    state.PauseTiming();
    tarn::DiscardWaitingDatagrams();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
  Unhost();
}
BENCHMARK(BM_FlushMany)->Arg(8)->Arg(64)->Arg(250);

// One application message of range(0) bytes flushed to loopback with server
// compression off (range(2) 0) or on (1), for game-like state (range(1) 1)
// or random bytes (0), which compression tries and then sends plain. The
// shipped plug-in's code is linked in and installed as the loaded plug-in.
void BM_FlushCompressOrPlain(benchmark::State& state) {
  if (!HostForBench(1)) {
    state.SkipWithError("cannot host");
    return;
  }
  tarn::SetHostFrameSinkForTesting(nullptr);
  tarn::TransportState& t = tarn::transportState;
  t.compressEntry = &compress_buffer;
  t.expandEntry = &expand_buffer;
  t.compressionAvailable = 1;
  tarn_EnableServerCompression(static_cast<uint32_t>(state.range(2)));

  std::vector<uint8_t> payload(static_cast<size_t>(state.range(0)));
  uint32_t seed = 12345;
  for (size_t i = 0; i < payload.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    payload[i] = state.range(1) != 0 ? static_cast<uint8_t>((i % 16) < 8 ? i / 64 : 7)
                                      : static_cast<uint8_t>(seed >> 16);
  }
  std::vector<uint8_t> m(payload.size() + 12);
  m.resize(tarn::BuildData(m.data(), static_cast<uint32_t>(m.size()), payload.data(),
                           static_cast<uint32_t>(payload.size())));
  uint8_t buffer[65536];
  for (auto _ : state) {
    tarn::PushMessage(m.data(), static_cast<uint32_t>(m.size()), State().host.link.outgoing,
                      kLoopback);
    tarn::FlushHostOutgoing();
    state.PauseTiming();
    while (tarn::PendingBytes() > 0) tarn::ReceiveFrame(buffer, 65536);
    state.ResumeTiming();
  }
  state.counters["message_bytes"] = static_cast<double>(m.size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  tarn_EnableServerCompression(0);
  t.compressionAvailable = 0;
  t.compressEntry = nullptr;
  t.expandEntry = nullptr;
  Unhost();
}
BENCHMARK(BM_FlushCompressOrPlain)
    ->ArgsProduct({{256, 1200}, {0, 1}, {0, 1}})
    ->ArgNames({"bytes", "structured", "compression"});

// The receive of one frame from a stranger that expands to 64 KiB of
// zeros, by the shipped plug-in's code: expanded as a client does (range 0)
// and as the host now refuses it unexpanded (range 1), beside a plain frame
// of the same size (range 2). The frame is sent outside the timing.
void BM_ReceiveExpansionBomb(benchmark::State& state) {
  if (!HostForBench(1)) {
    state.SkipWithError("cannot host");
    return;
  }
  tarn::TransportState& t = tarn::transportState;
  t.expandEntry = &expand_buffer;
  t.compressionAvailable = 1;
  static uint8_t zeros[65536];
  static uint8_t bomb[65536];
  const int32_t bits = compress_buffer(zeros, sizeof zeros, bomb, sizeof bomb);
  const int32_t bombBytes = (bits + 7) / 8;
  const std::vector<uint8_t> plain(static_cast<size_t>(bombBytes), 0x5B);
  const bool isPlain = state.range(0) == 2;
  const tarn::Expansion expansion =
      state.range(0) == 0 ? tarn::Expansion::kExpand : tarn::Expansion::kRefuse;
  uint8_t* buffer = State().buffers.networkBuffer;
  for (auto _ : state) {
    state.PauseTiming();
    if (isPlain) {
      tarn::SendPlainFrame(plain.data(), bombBytes, kLoopback);
    } else {
      tarn::SendExtendedFrame(bomb, bombBytes, kLoopback, 1);
    }
    while (tarn::PendingBytes() == 0) {
    }
    state.ResumeTiming();
    const tarn::ReceiveResult received = tarn::ReceiveFrame(buffer, 65536, expansion);
    benchmark::DoNotOptimize(received.bodyLength);
  }
  state.counters["frame_bytes"] = bombBytes + (isPlain ? 4 : 10);
  t.compressionAvailable = 0;
  t.expandEntry = nullptr;
  Unhost();
}
BENCHMARK(BM_ReceiveExpansionBomb)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"expand_refuse_plain"});

// Reflection: the bytes a host sends to one forged address for the bytes of
// a flood of MSG_ENUM_SESSIONS from it, 1000 requests a second for 10 s of
// the test clock (UDP payloads, frame headers included). The counter
// reflection_factor is the ratio of the two.
uint64_t gReflected = 0;
void CountReflected(const uint8_t*, uint32_t length, uint32_t) {
  gReflected += length + tarn::kPlainHeaderLength;
}
std::atomic<uint32_t> gBenchNow{0};
uint32_t BenchClock() { return gBenchNow.load(); }

// A flood of perMs MSG_ENUM_SESSIONS each millisecond of the test clock for
// 10 s, from `addresses` forged addresses in turn (198.18.0.0/15, the
// benchmarking range): what the host sends for what the flood sent.
void ForgedEnumerationFlood(benchmark::State& state, uint32_t addresses, uint32_t perMs) {
  if (!HostForBench(1)) {
    state.SkipWithError("cannot host");
    return;
  }
  tarn::SetHostFrameSinkForTesting(&CountReflected);
  tarn::SetClockForTesting(BenchClock);
  std::vector<uint8_t> request(20);
  tarn::BuildEnumSessions(request.data(), 20, kGuid);
  constexpr uint32_t kMs = 10000;
  uint64_t sent = 0;
  for (auto _ : state) {
    gReflected = 0;
    sent = 0;
    uint32_t next = 0;
    for (uint32_t ms = 0; ms < kMs; ++ms) {
      gBenchNow += 1;
      for (uint32_t i = 0; i < perMs; ++i) {
        Handle(request, tarn::MakeAddress(198, static_cast<uint8_t>(18 + (next >> 16)), (next >> 8) & 0xFF, next & 0xFF));
        next = next + 1 == addresses ? 0 : next + 1;
        sent += request.size() + tarn::kPlainHeaderLength;
      }
    }
  }
  state.counters["requests"] = static_cast<double>(perMs) * kMs;
  state.counters["reflection_factor"] = static_cast<double>(gReflected) / static_cast<double>(sent);
  state.counters["reflected_bytes_per_second"] = static_cast<double>(gReflected) / (kMs / 1000.0);
  tarn::SetClockForTesting(nullptr);
  Unhost();
}

void BM_ReflectionOfAForgedEnumerationFlood(benchmark::State& state) { ForgedEnumerationFlood(state, 1, 1); }
BENCHMARK(BM_ReflectionOfAForgedEnumerationFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same flood spread over many forged addresses, 100 requests each
// millisecond, taking the addresses in turn: the CPU of one request (the
// address's bucket is found by its hash, however many addresses there are)
// and the bytes the host sends to all of them a second, which the budget
// that all addresses share holds at its rate however many take turns.
void BM_ForgedEnumerationsFromManyAddresses(benchmark::State& state) {
  ForgedEnumerationFlood(state, static_cast<uint32_t>(state.range(0)), 100);
}
BENCHMARK(BM_ForgedEnumerationsFromManyAddresses)
    ->Arg(1)
    ->Arg(300)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// What answering one join costs the host beyond reading it: the dispatch,
// the address's and the joins' buckets, the handler (a wrong password) and
// the reply's send to the wire (sent:1; sent:0 hands it to a sink, to show
// what the send costs), from 5,000 loopback addresses in turn at
// 10,000 joins a second of the test clock, under every limit. The replies
// come back to the host's own port and are dropped outside the timing.
// BM_ReceiveAndTakeData gives what reading a datagram costs.
void BM_AnswerJoin(benchmark::State& state) {
  if (!HostForBench(1)) {
    state.SkipWithError("cannot host");
    return;
  }
  SessionDesc& hosted = State().session.hostedDesc;
  hosted.flags |= TARN_SESSION_PASSWORD_REQUIRED;
  std::memcpy(hosted.password, "secret", 7);
  if (state.range(0) != 0) tarn::SetHostFrameSinkForTesting(nullptr);
  tarn::SetClockForTesting(BenchClock);
  uint8_t wrong[64] = {'w', 'r', 'o', 'n', 'g'};
  std::vector<uint8_t> join(84);
  tarn::BuildJoinRequest(join.data(), 84, kGuid, wrong);
  constexpr uint32_t kAddresses = 5000;
  uint32_t next = 0;
  uint32_t sinceDrain = 0;
  for (auto _ : state) {
    Handle(join, tarn::MakeAddress(127, 64, static_cast<uint8_t>(next >> 8), static_cast<uint8_t>(next)));
    next = next + 1 == kAddresses ? 0 : next + 1;
    if (next % 10 == 0) gBenchNow += 1;
    if (++sinceDrain == 200) {
      state.PauseTiming();
      tarn::DiscardWaitingDatagrams();
      sinceDrain = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  tarn::SetClockForTesting(nullptr);
  Unhost();
}
BENCHMARK(BM_AnswerJoin)->Arg(0)->Arg(1)->ArgNames({"sent"});

// Process CPU time over 2 s of an idle hosted session, whose ServerThread
// wakes only for its idle tick, once a second; the benchmark thread only
// sleeps meanwhile.
void BM_IdleHostedSessionCpu(benchmark::State& state) {
  for (auto _ : state) {
    if (tarn_Init() != TARN_OK || tarn_SetPorts(0, 9) != TARN_OK ||
        tarn_InitTCPIP(nullptr) != TARN_OK) {
      state.SkipWithError("cannot open endpoints");
      return;
    }
    SessionDesc desc{};
    desc.size = TARN_SESSION_DESC_SIZE;
    desc.maxPlayers = 250;
    tarn_HostSession(&desc);
    tarn::SleepMs(100);
    const std::clock_t cpuStart = std::clock();
    const uint32_t wallStart = tarn::RealClockMs();
    tarn::SleepMs(2000);
    const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double wall = (tarn::RealClockMs() - wallStart) / 1000.0;
    tarn_Close();
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
  }
}
BENCHMARK(BM_IdleHostedSessionCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
