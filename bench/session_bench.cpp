// End to end on loopback, host and client as two processes: messages per
// second each way for 100-byte payloads with the loss counted, the one-way
// latency from tarn_SendToServer to the host's tarn_GetMessage, and the CPU
// that an idle joined client costs. This program is the client; it starts
// itself with --bench-host as the host.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "tarn/tarn.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both processes copy these 16 bytes into applicationGuid, the host in RunHost and the client in
// Join, so the two descriptions name the same application.
const uint8_t kApp[16] = {0xBE, 0x9C, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
constexpr uint32_t kPayload = 100;

// The first byte of a client's message tells the host what to do with it.
constexpr uint8_t kCount = 'c';      // count it
constexpr uint8_t kReport = 'r';     // answer with the count so far, and reset it
constexpr uint8_t kStamp = 't';      // answer with the one-way latency of its stamp
constexpr uint8_t kStream = 's';     // send a paced stream back: u32 rate, u32 milliseconds
constexpr uint8_t kStreamed = 'd';   // one message of that stream

// The latency test subtracts a value read in the client process from one read in the host process.
// That needs both to read a steady clock with the same epoch, so the stamps mean nothing between
// two machines.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Copies bytes in the machine's own order, which suffices because both ends are this same program
// on one machine. memcpy also allows the unaligned offsets used here, such as out + 1.
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// ---- The host process ------------------------------------------------------

int RunHost(uint16_t port, uint16_t sendPort) {
  tarn_Init();
  tarn_SetPorts(port, sendPort);
  if (tarn_InitTCPIP(nullptr) != TARN_OK) return 2;
  SessionDesc d{};
  d.size = TARN_SESSION_DESC_SIZE;
  d.maxPlayers = 4;
  std::memcpy(d.applicationGuid, kApp, 16);
  // Join fills in the same instance id by itself, so the client can name this session without
  // reading anything from the enumeration.
  d.instanceGuid[0] = 1;
  if (tarn_HostSession(&d) != TARN_OK) return 2;
  std::vector<uint8_t> buffer(TARN_MAX_PAYLOAD);
  uint8_t out[kPayload] = {};
  uint32_t counted = 0;
  // Ends a host whose client vanished without sending 'q'. The limit is checked between rounds of
  // messages, not within a running stream.
  const auto end = Clock::now() + std::chrono::minutes(5);
  while (Clock::now() < end) {
    uint32_t size = 0;
    uint32_t tag = 0;
    while (tarn_GetMessage(buffer.data(), &size, &tag) == TARN_OK) {
      // Tag 0 marks the library's own notices, whose first byte is not a message kind. An empty
      // message has no kind byte to switch on.
      if (tag == 0 || size == 0) continue;
      // Taken before the switch so that the handling is not part of the latency. The wait in the
      // polling sleep below is part of it.
      const int64_t arrived = NowNs();
      switch (buffer[0]) {
        case kCount:
          ++counted;
          break;
        case kReport:
          out[0] = kReport;
          Put32(out + 1, counted);
          // Starting again from zero makes each report cover only the messages since the previous
          // one, which lets the client add up the reports of its iterations.
          counted = 0;
          tarn_SendToClient(out, kPayload, tag);
          break;
        case kStamp: {
          int64_t sent = 0;
          std::memcpy(&sent, buffer.data() + 1, sizeof sent);
          const int64_t latency = arrived - sent;
          out[0] = kStamp;
          std::memcpy(out + 1, &latency, sizeof latency);
          tarn_SendToClient(out, kPayload, tag);
          break;
        }
        case kStream: {
          const uint32_t rate = Get32(buffer.data() + 1);
          const uint32_t ms = Get32(buffer.data() + 5);
          const auto start = Clock::now();
          uint32_t sent = 0;
          for (;;) {
            const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            if (elapsed * 1000 >= ms) break;
            // The number that should have gone out by now, so a late wakeup is made up in one
            // burst: at 20000 per second, waking after 0.5 ms gives 10 messages due, and waking at
            // 2 ms raises it to 40.
            const auto due = static_cast<uint32_t>(elapsed * rate);
            while (sent < due) {
              out[0] = kStreamed;
              tarn_SendToClient(out, kPayload, tag);
              ++sent;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
          }
          out[0] = kReport;
          // The true number sent, not rate times duration: whatever fell due between the last
          // wakeup and the end of the stream is never sent and must not count as lost.
          Put32(out + 1, sent);
          // The client stops counting when it sees the report, so the pause gives the last
          // streamed messages time to arrive ahead of it.
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          tarn_SendToClient(out, kPayload, tag);
          break;
        }
        case 'q':
          tarn_CloseSession();
          tarn_Close();
          return 0;
        default:
          break;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  tarn_Close();
  return 0;
}

// ---- The client process ----------------------------------------------------

struct Session {
  bool joined = false;
  tarn::tool::ChildProcess host;
  // Shared by everything in the client that reads messages. A message found by Await stays here
  // only until the next tarn_GetMessage call.
  std::vector<uint8_t> buffer = std::vector<uint8_t>(TARN_MAX_PAYLOAD);
};
Session gSession;

// Enumeration needs a callback, but Join already knows both ids of the session it wants and
// ignores what is found.
void TARN_CALL Found(SessionDesc*, uint32_t) {}

bool Join(const char* self) {
  std::random_device source;
  // Picks an even port from 47000 to 52998, and the client takes the odd one above it. A draw of
  // 1234 gives 49468 and 49469, so two runs share either both ports or neither.
  const auto hostPort = static_cast<uint16_t>(47000 + (source() % 3000) * 2);
  const auto clientPort = static_cast<uint16_t>(hostPort + 1);
  if (!tarn::tool::SpawnProcess({tarn::tool::SelfPath(self), "--bench-host", std::to_string(hostPort),
                                 std::to_string(clientPort)},
                                "", &gSession.host)) {
    return false;
  }
  tarn_Init();
  // The mirror image of the host's arguments: each side receives on the port the other sends to.
  tarn_SetPorts(clientPort, hostPort);
  if (tarn_InitTCPIP("127.0.0.1") != TARN_OK) return false;
  SessionDesc want{};
  std::memcpy(want.applicationGuid, kApp, 16);
  want.size = TARN_SESSION_DESC_SIZE;
  want.instanceGuid[0] = 1;
  // The host process may still be starting, so the whole search and join is repeated, up to 20
  // times.
  for (int attempt = 0; attempt < 20 && !gSession.joined; ++attempt) {
    tarn_EnumSessions(&want, 0, Found, 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tarn_StopEnumSessions();
    uint32_t r = tarn_JoinSession(&want);
    const auto end = Clock::now() + std::chrono::seconds(3);
    while (r == TARN_ERR_JOIN_PENDING && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      r = tarn_JoinSession(&want);
    }
    // Drops an attempt that failed or is still pending after 3 seconds, before the next round
    // starts another.
    if (r != TARN_OK) tarn_CancelJoin();
    gSession.joined = r == TARN_OK;
  }
  if (!gSession.joined) return false;
  PlayerDesc me{};
  std::strcpy(me.name, "bench");
  PlayerId id = 0;
  // joined stays true even if this fails, so Leave still tells the host to quit.
  return tarn_CreatePlayer(&id, &me, 0) == TARN_OK;
}

// Also called after a failed Join. Without a joined session no quit message can be sent, so a
// running host is killed once the 3 second wait runs out; the same covers a lost quit message.
void Leave() {
  if (gSession.joined) {
    const uint8_t quit[1] = {'q'};
    tarn_SendToServer(quit, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tarn_CloseSession();
  }
  tarn_Close();
  int code = 0;
  if (!tarn::tool::WaitProcess(gSession.host, 3000, &code)) tarn::tool::KillProcess(gSession.host);
}

// The next data message of the given kind within the time.
bool Await(uint8_t kind, uint32_t timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    uint32_t size = 0;
    uint32_t tag = 0;
    if (tarn_GetMessage(gSession.buffer.data(), &size, &tag) == TARN_OK) {
      // Messages of other kinds and notices are discarded on the way. On success the match is left
      // in gSession.buffer for the caller to decode.
      if (tag != 0 && gSession.buffer[0] == kind) return true;
      continue;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

void Drain() {
  uint32_t size = 0;
  uint32_t tag = 0;
  while (tarn_GetMessage(gSession.buffer.data(), &size, &tag) == TARN_OK) {
  }
}

// Client to host at a paced rate (messages per second) for one second.
void BM_ClientToHost(benchmark::State& state) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  uint8_t msg[kPayload] = {kCount};
  uint64_t sent = 0;
  uint64_t received = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    uint32_t n = 0;
    for (;;) {
      const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      if (elapsed >= 1.0) break;
      const auto due = static_cast<uint32_t>(elapsed * rate);
      while (n < due) {
        tarn_SendToServer(msg, kPayload);
        ++n;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    // Lets the last messages reach the host before the report request, since those counted after
    // it would fall into the next report.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint8_t report[1] = {kReport};
    tarn_SendToServer(report, 1);
    if (!Await(kReport, 2000)) state.SkipWithError("no report from the host");
    sent += n;
    received += Get32(gSession.buffer.data() + 1);
  }
  state.counters["delivered_per_s"] = static_cast<double>(received) / seconds;
  state.counters["lost"] = static_cast<double>(sent - received);
  state.counters["bound_per_s"] = 25500;
}

// Host to client: the host paces the stream, the application reads as it
// arrives.
void BM_HostToClient(benchmark::State& state) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  uint64_t sent = 0;
  uint64_t received = 0;
  double seconds = 0;
  for (auto _ : state) {
    // Streamed messages left over from an earlier iteration would otherwise be counted in this
    // one.
    Drain();
    uint8_t ask[9] = {kStream};
    Put32(ask + 1, rate);
    Put32(ask + 5, 1000);
    tarn_SendToServer(ask, sizeof ask);
    const auto start = Clock::now();
    uint32_t got = 0;
    bool reported = false;
    while (!reported && Clock::now() - start < std::chrono::seconds(5)) {
      uint32_t size = 0;
      uint32_t tag = 0;
      if (tarn_GetMessage(gSession.buffer.data(), &size, &tag) == TARN_OK) {
        if (tag != 0 && gSession.buffer[0] == kStreamed) ++got;
        if (tag != 0 && gSession.buffer[0] == kReport) {
          reported = true;
          sent += Get32(gSession.buffer.data() + 1);
        }
        continue;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The host streams for the 1000 ms asked for. The client's own elapsed time would also include
    // the request's trip and the host's pause before its report.
    seconds += 1.0;
    received += got;
    if (!reported) state.SkipWithError("no report from the host");
  }
  state.counters["delivered_per_s"] = static_cast<double>(received) / seconds;
  state.counters["lost"] = static_cast<double>(sent - received);
  state.counters["bound_per_s"] = 51000;
}

// One-way latency: a stamped message every 5 ms; the host answers with the
// time it took from the send call to its own tarn_GetMessage.
void BM_OneWayLatency(benchmark::State& state) {
  std::vector<double> ms;
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) {
      uint8_t msg[kPayload] = {kStamp};
      const int64_t now = NowNs();
      std::memcpy(msg + 1, &now, sizeof now);
      tarn_SendToServer(msg, kPayload);
      // Waiting for each answer keeps one stamped message under way at a time, so samples do not
      // queue behind each other.
      if (!Await(kStamp, 2000)) {
        state.SkipWithError("no answer from the host");
        break;
      }
      int64_t latency = 0;
      std::memcpy(&latency, gSession.buffer.data() + 1, sizeof latency);
      ms.push_back(static_cast<double>(latency) / 1e6);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Without a single sample the index below would be out of range.
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  // With 200 sorted samples the median is element 100 and the 99th percentile element 198, the
  // second largest.
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["samples"] = static_cast<double>(ms.size());
}

// CPU time of this process while it only stays joined.
void BM_IdleClientCpu(benchmark::State& state) {
  double busy = 0;
  double wall = 0;
  for (auto _ : state) {
    const std::clock_t cpu0 = std::clock();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // std::clock counts processor time of the whole process, so library threads are included while
    // this thread sleeps. With 0.02 s busy in 2 s, the result is 1 percent.
    busy += static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    wall += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  state.counters["cpu_percent_of_one_core"] = 100.0 * busy / wall;
}

// The iteration count is fixed because one iteration already lasts over a second, and the results
// are the counters rather than the time per iteration.
BENCHMARK(BM_ClientToHost)->Arg(10000)->Arg(20000)->Arg(23000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostToClient)->Arg(10000)->Arg(20000)->Arg(23000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneWayLatency)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleClientCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Checked before the benchmark library parses the arguments, since the child's command line is
  // not meant for it. The count of 4 is the program, the flag and two ports.
  if (argc == 4 && std::strcmp(argv[1], "--bench-host") == 0) {
    return RunHost(static_cast<uint16_t>(std::atoi(argv[2])), static_cast<uint16_t>(std::atoi(argv[3])));
  }
  benchmark::Initialize(&argc, argv);
  if (!Join(argv[0])) {
    std::fprintf(stderr, "cannot join the benchmark host\n");
    Leave();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Leave();
  return 0;
}
