// How long the application's calls wait while the uplink is slower than the
// traffic: the longest tarn_SendToClient and host tarn_CreatePlayer of a
// host that streams to a client while strangers enumerate, and the time
// each side's tarn_CloseSession takes. One role per process, with nothing
// but tarn.h, so that any build of the library can be measured alike;
// bench/lock_waits.sh shapes the uplink and starts the processes.
//
//   lock_waits host SECONDS RATE SIZE   streams RATE messages a second of
//       SIZE bytes to the first remote player for SECONDS, in a burst every
//       20 ms frame, creating and destroying a player of its own each frame;
//       prints the longest calls, then closes and prints how long that took
//   lock_waits client SECONDS QUEUED SIZE   joins the host at 127.0.0.1,
//       reads for SECONDS, then queues QUEUED messages of SIZE bytes and
//       closes at once; prints how long the close took
//   lock_waits stranger SECONDS EVERY_MS 0   asks the host at 127.0.0.1 for
//       its session every EVERY_MS for SECONDS (an enumeration started
//       anew each time, whose request goes out at once)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "tarn/tarn.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrameMs = 20;

const uint8_t kApp[16] = {0x1C, 0x4B, 0x57, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Calls f and keeps the longest time any call took, in milliseconds.
template <typename F>
void Timed(double& longest, F f) {
  const Clock::time_point start = Clock::now();
  f();
  longest = std::max(longest, MsSince(start));
}

PlayerDesc Named(const char* name) {
  PlayerDesc desc{};
  std::snprintf(desc.name, sizeof desc.name, "%s", name);
  return desc;
}

int Host(int seconds, int rate, uint32_t size) {
  SessionDesc desc{};
  desc.size = TARN_SESSION_DESC_SIZE;
  desc.maxPlayers = 32;
  std::memcpy(desc.applicationGuid, kApp, sizeof kApp);
  if (tarn_HostSession(&desc) != TARN_OK) return 2;

  std::vector<uint8_t> buffer(TARN_MAX_PAYLOAD);
  uint32_t length = 0;
  uint32_t tag = 0;
  PlayerId remote = TARN_NO_PLAYER;
  while (remote == TARN_NO_PLAYER) {
    if (tarn_GetMessage(buffer.data(), &length, &tag) == TARN_OK && tag == 0 && length >= 8 &&
        buffer[0] == (TARN_MSG_PLAYER_CREATED & 0xFF)) {
      std::memcpy(&remote, buffer.data() + 4, sizeof remote);
    } else {
      SleepMs(1);
    }
  }

  const std::vector<uint8_t> payload(size, 0x5A);
  double sendLongest = 0;
  double createLongest = 0;
  uint64_t sent = 0;
  const Clock::time_point start = Clock::now();
  // A game's frame: what is due goes out in one burst, a player comes and
  // goes, the messages are read, and the loop sleeps until the next frame.
  while (MsSince(start) < seconds * 1000.0) {
    const uint64_t due = static_cast<uint64_t>(MsSince(start) * rate / 1000.0);
    for (; sent < due; ++sent) {
      Timed(sendLongest, [&] { tarn_SendToClient(payload.data(), size, remote); });
    }
    PlayerDesc own = Named("own");
    PlayerId id = TARN_NO_PLAYER;
    Timed(createLongest, [&] { tarn_CreatePlayer(&id, &own, 0); });
    tarn_DestroyPlayer(id);
    while (tarn_GetMessage(buffer.data(), &length, &tag) == TARN_OK) {
    }
    SleepMs(kFrameMs);
  }
  std::printf("host: %llu sends, longest tarn_SendToClient %.1f ms, longest tarn_CreatePlayer %.1f ms\n",
              static_cast<unsigned long long>(sent), sendLongest, createLongest);
  const Clock::time_point closing = Clock::now();
  tarn_CloseSession();
  std::printf("host: tarn_CloseSession %.1f ms\n", MsSince(closing));
  return 0;
}

// Written by the enumeration's callback, on its thread, and read once the
// enumeration has stopped.
SessionDesc foundDesc{};
std::atomic<bool> found{false};

void TARN_CALL OnSession(SessionDesc* desc, uint32_t /*context*/) {
  if (found.load()) return;
  foundDesc = *desc;
  found.store(true);
}

int Client(int seconds, int queued, uint32_t size) {
  SessionDesc ask{};
  ask.size = TARN_SESSION_DESC_SIZE;
  std::memcpy(ask.applicationGuid, kApp, sizeof kApp);
  if (tarn_EnumSessions(&ask, 0, OnSession, 0, 0) != TARN_OK) return 2;
  for (int i = 0; i < 500 && !found.load(); ++i) SleepMs(10);
  tarn_StopEnumSessions();
  if (!found.load()) return 3;
  uint32_t joined = TARN_ERR_JOIN_PENDING;
  for (int i = 0; i < 1000 && joined == TARN_ERR_JOIN_PENDING; ++i) {
    joined = tarn_JoinSession(&foundDesc);
    if (joined == TARN_ERR_JOIN_PENDING) SleepMs(10);
  }
  if (joined != TARN_OK) return 4;
  PlayerDesc me = Named("client");
  PlayerId id = TARN_NO_PLAYER;
  const Clock::time_point creating = Clock::now();
  const uint32_t created = tarn_CreatePlayer(&id, &me, 0);
  std::printf("client: tarn_CreatePlayer %.1f ms (result %u)\n", MsSince(creating), created);

  std::vector<uint8_t> buffer(TARN_MAX_PAYLOAD);
  uint32_t length = 0;
  uint32_t tag = 0;
  const Clock::time_point start = Clock::now();
  while (MsSince(start) < seconds * 1000.0) {
    while (tarn_GetMessage(buffer.data(), &length, &tag) == TARN_OK) {
    }
    SleepMs(1);
  }
  const std::vector<uint8_t> payload(size, 0xA5);
  for (int i = 0; i < queued; ++i) tarn_SendToServer(payload.data(), size);
  const Clock::time_point closing = Clock::now();
  tarn_CloseSession();
  std::printf("client: %d messages of %u bytes queued, tarn_CloseSession %.1f ms\n", queued, size,
              MsSince(closing));
  return 0;
}

int Stranger(int seconds, int everyMs) {
  SessionDesc ask{};
  ask.size = TARN_SESSION_DESC_SIZE;
  std::memcpy(ask.applicationGuid, kApp, sizeof kApp);
  const Clock::time_point start = Clock::now();
  while (MsSince(start) < seconds * 1000.0) {
    if (tarn_EnumSessions(&ask, 0, OnSession, 0, 0) != TARN_OK) return 2;
    SleepMs(everyMs);
    tarn_StopEnumSessions();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: lock_waits host SECONDS RATE SIZE | client SECONDS QUEUED SIZE"
                 " | stranger SECONDS EVERY_MS 0\n");
    return 1;
  }
  const bool host = std::strcmp(argv[1], "host") == 0;
  const bool stranger = std::strcmp(argv[1], "stranger") == 0;
  const int seconds = std::atoi(argv[2]);
  const int count = std::atoi(argv[3]);
  const auto size = static_cast<uint32_t>(std::atoi(argv[4]));
  // The ports of the shaped uplink: the host receives on 5000 and sends to
  // 5001, where its clients receive (each on its own address, TARN_BIND).
  if (tarn_Init() != TARN_OK) return 2;
  tarn_SetPorts(host ? 5000 : 5001, host ? 5001 : 5000);
  if (tarn_InitTCPIP(host ? nullptr : "127.0.0.1") != TARN_OK) return 2;
  const int result = host       ? Host(seconds, count, size)
                     : stranger ? Stranger(seconds, count)
                                : Client(seconds, count, size);
  tarn_Close();
  return result;
}
