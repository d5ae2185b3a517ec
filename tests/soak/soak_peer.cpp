// One peer of the soak over an impaired network, through the public
// interface only: `host` hosts a session and echoes every client's data back
// to it; `client` joins, creates its player, exchanges data, destroys its
// player and leaves, round after round. Each checks every result against
// what the interface promises and that its descriptors, threads and memory
// come back to where they were, prints one summary line and exits 0 only
// when everything held.
//
//   tarn_soak host   --clients N --rounds R --seconds S
//   tarn_soak client --host A.B.C.D --index I --rounds R --seconds S
//
// S is the time a client spends exchanging data, over all its rounds.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "process_resources.h"
#include "tarn/tarn.h"

namespace {

using tarn::soak::Measure;
using tarn::soak::Resources;
using Clock = std::chrono::steady_clock;

const uint8_t kApp[TARN_GUID_SIZE] = {'s', 'o', 'a', 'k', 0x7a, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const uint8_t kInstance[TARN_GUID_SIZE] = {0x50, 0xa6, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4};
const char kPassword[] = "soak";
constexpr uint32_t kMagic = 0x4b414f53;  // "SOAK"
constexpr uint32_t kHeader = 24;         // magic, index, round, seq, send time, size
constexpr uint32_t kLongest = 1200;      // stays inside one Ethernet frame
constexpr int kSendEveryMs = 50;
// What a client waits for at most: a session to appear, a join or a create
// to be answered. The network loses one datagram in twenty each way.
constexpr int kStepLimitMs = 30000;
// Heap that may come and go between two measurements without counting as
// growth. The sanitizers count live allocations exactly, and their resident
// memory holds freed blocks in quarantine, so it is no measure. The C
// library counts the blocks that its caches keep for reuse as in use too:
// there the resident memory must also stay within a wide bound. Windows
// counts its heap's blocks exactly; its working set under wine is no
// measure of the program's own memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kHeapSlackKiB = 64;
constexpr bool kRssMeasures = false;
#elif defined(_WIN32)
constexpr long kHeapSlackKiB = 1024;
constexpr bool kRssMeasures = false;
#else
constexpr long kHeapSlackKiB = 1024;
constexpr bool kRssMeasures = true;
#endif
constexpr long kRssSlackKiB = 32 * 1024;

int gFailures = 0;
std::string gWho = "soak";

void Fail(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fprintf(stderr, "%s: FAIL: ", gWho.c_str());
  std::vfprintf(stderr, format, args);
  std::fprintf(stderr, "\n");
  va_end(args);
  ++gFailures;
}

// A call whose result must be exactly `want`.
bool Expect(const char* what, uint32_t got, uint32_t want) {
  if (got == want) return true;
  Fail("%s returned %u, expected %u", what, got, want);
  return false;
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

uint32_t NowMs() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

enum class Poll { Message, Empty, Failed };

struct Taken {
  Poll poll;
  uint32_t size;
  uint32_t tag;
};

// Takes the next message into buffer, or waits a millisecond when none waits.
Taken NextMessage(std::vector<uint8_t>& buffer) {
  Taken t{Poll::Failed, 0, 0};
  const uint32_t r = tarn_GetMessage(buffer.data(), &t.size, &t.tag);
  if (r == TARN_ERR_NO_MESSAGE) {
    Pause(1);
    t.poll = Poll::Empty;
  } else if (Expect("tarn_GetMessage", r, TARN_OK)) {
    t.poll = Poll::Message;
  }
  return t;
}

// ---- What the process holds ------------------------------------------------

// What a hosted session may hold on to between two measurements by design:
// the free slots of each of its three message rings (the application's
// incoming and outgoing messages, and what its own reads hand to the
// network thread) keep their buffers for the next messages, up to 1 MiB a
// ring. Released when the session closes.
constexpr long kHostRingsRetainKiB = 3 * 1024;

// Descriptors and threads exactly as at the start, memory within the slack
// and what the library keeps by design (retainedKiB).
void ExpectSteady(const char* when, const Resources& base, const Resources& now,
                  long retainedKiB = 0) {
  if (now.fds != base.fds) Fail("%s: %ld descriptors open, %ld at the start", when, now.fds, base.fds);
  if (now.threads != base.threads) Fail("%s: %ld threads, %ld at the start", when, now.threads, base.threads);
  if (now.heapKiB > base.heapKiB + kHeapSlackKiB + retainedKiB) {
    Fail("%s: %ld KiB of heap in use, %ld KiB at the start", when, now.heapKiB, base.heapKiB);
  }
  if (kRssMeasures && now.rssKiB > base.rssKiB + kRssSlackKiB + retainedKiB) {
    Fail("%s: resident memory %ld KiB, %ld KiB at the start", when, now.rssKiB, base.rssKiB);
  }
}

// ---- The data ----------------------------------------------------------------

uint8_t PatternByte(uint32_t index, uint32_t seq, uint32_t at) {
  return static_cast<uint8_t>(at * 31u + seq * 7u + index * 13u);
}

uint32_t MessageSize(uint32_t seq) { return kHeader + (seq * 37u) % (kLongest - kHeader + 1); }

std::vector<uint8_t> MakeMessage(uint32_t index, uint32_t round, uint32_t seq) {
  std::vector<uint8_t> m(MessageSize(seq));
  Put32(&m[0], kMagic);
  Put32(&m[4], index);
  Put32(&m[8], round);
  Put32(&m[12], seq);
  Put32(&m[16], NowMs());
  Put32(&m[20], static_cast<uint32_t>(m.size()));
  for (uint32_t i = kHeader; i < m.size(); ++i) m[i] = PatternByte(index, seq, i);
  return m;
}

struct Parsed {
  uint32_t index, round, seq, sentAt;
};

// A message of the soak, whole and unchanged.
bool ParseMessage(const uint8_t* m, uint32_t size, Parsed* out) {
  if (size < kHeader || Get32(m) != kMagic || Get32(m + 20) != size) return false;
  out->index = Get32(m + 4);
  out->round = Get32(m + 8);
  out->seq = Get32(m + 12);
  out->sentAt = Get32(m + 16);
  if (MessageSize(out->seq) != size) return false;
  for (uint32_t i = kHeader; i < size; ++i) {
    if (m[i] != PatternByte(out->index, out->seq, i)) return false;
  }
  return true;
}

// ---- The host ----------------------------------------------------------------

struct HostPlayer {
  uint32_t index = 0;  // the client index its name gives
  uint32_t received = 0;
};

int RunHost(uint32_t clients, uint32_t rounds, long seconds) {
  gWho = "host";
  if (!Expect("tarn_Init", tarn_Init(), TARN_OK)) return 1;
  if (!Expect("tarn_InitTCPIP", tarn_InitTCPIP(nullptr), TARN_OK)) return 1;
  SessionDesc desc{};
  desc.size = TARN_SESSION_DESC_SIZE;
  // One player for the host application and one per client; one client
  // entry stays reserved, so every table is exactly full at the peak.
  desc.maxPlayers = clients + 1;
  std::memcpy(desc.password, kPassword, sizeof kPassword);
  std::memcpy(desc.instanceGuid, kInstance, sizeof kInstance);
  std::memcpy(desc.applicationGuid, kApp, sizeof kApp);
  std::snprintf(reinterpret_cast<char*>(desc.appData), sizeof desc.appData, "soak arena");
  std::vector<uint8_t> buffer(TARN_MAX_PAYLOAD);
  const Resources beforeHosting = Measure();
  if (!Expect("tarn_HostSession", tarn_HostSession(&desc), TARN_OK)) return 1;
  PlayerDesc own{};
  std::snprintf(own.name, sizeof own.name, "host");
  PlayerId serverId = 0;
  if (!Expect("tarn_CreatePlayer (host)", tarn_CreatePlayer(&serverId, &own, TARN_PLAYER_SERVER), TARN_OK)) {
    return 1;
  }
  if (serverId != TARN_FIRST_PLAYER_ID) Fail("server player %#x, expected the first PlayerId", serverId);
  const Resources base = Measure();

  std::map<PlayerId, HostPlayer> active;
  uint32_t created = 0;
  uint32_t destroyed = 0;
  uint64_t echoed = 0;
  uint32_t peak = 0;
  const uint32_t expected = clients * rounds;
  // Every client's joins, creates and leaves on top of its exchange time.
  const auto deadline = Clock::now() + std::chrono::seconds(seconds + 60 + 30 * rounds);
  while (destroyed < expected && Clock::now() < deadline) {
    const Taken got = NextMessage(buffer);
    if (got.poll == Poll::Empty) continue;
    if (got.poll == Poll::Failed) break;
    const uint32_t size = got.size;
    const uint32_t tag = got.tag;
    if (tag == 0) {
      const uint16_t type = Get16(buffer.data());
      const PlayerId id = size == 8 ? Get32(buffer.data() + 4) : 0;
      if (size != 8 || Get16(buffer.data() + 2) != 8 ||
          (type != TARN_MSG_PLAYER_CREATED && type != TARN_MSG_PLAYER_DESTROYED)) {
        Fail("notice of type %#x and %u bytes", type, size);
        continue;
      }
      if (type == TARN_MSG_PLAYER_CREATED) {
        PlayerDesc named{};
        unsigned index = 0;
        if (active.count(id) != 0) Fail("player %#x created twice", id);
        if (!Expect("tarn_GetPlayerName", tarn_GetPlayerName(id, &named), TARN_OK) ||
            std::sscanf(named.name, "soak-%u", &index) != 1 || named.playerDataSize != 4 ||
            named.playerData == nullptr || Get32(static_cast<const uint8_t*>(named.playerData)) != index) {
          Fail("player %#x arrived without its name and data", id);
        }
        active[id].index = index;
        ++created;
        peak = std::max(peak, static_cast<uint32_t>(active.size()));
      } else {
        if (active.erase(id) == 0) Fail("player %#x destroyed but never created", id);
        ++destroyed;
      }
      continue;
    }
    auto player = active.find(tag);
    Parsed m{};
    if (player == active.end()) {
      Fail("data tagged %#x, which is no player of a client", tag);
    } else if (!ParseMessage(buffer.data(), size, &m) || m.index != player->second.index) {
      Fail("data of player %#x (client %u) damaged or from another client", tag, player->second.index);
    } else {
      ++player->second.received;
      // The player may be gone by now: then the echo has nobody to go to.
      const uint32_t sent = tarn_SendToClient(buffer.data(), size, tag);
      if (sent == TARN_OK) {
        ++echoed;
      } else if (sent != TARN_ERR_NO_SUCH_PLAYER) {
        Expect("tarn_SendToClient", sent, TARN_OK);
      }
    }
  }
  if (destroyed < expected) Fail("only %u of %u players came and went in time", destroyed, expected);
  if (!active.empty()) Fail("%zu players still present", active.size());
  for (PlayerId id = TARN_FIRST_PLAYER_ID + 1; id <= TARN_FIRST_PLAYER_ID + clients; ++id) {
    PlayerDesc named{};
    Expect("tarn_GetPlayerName of a gone player", tarn_GetPlayerName(id, &named), TARN_ERR_NO_SUCH_PLAYER);
  }
  // Give the last echoes time to leave before the descriptors are counted.
  Pause(100);
  const Resources end = Measure();
  ExpectSteady("after every client left", base, end, kHostRingsRetainKiB);
  Expect("tarn_CloseSession", tarn_CloseSession(), TARN_OK);
  // Closed, the session gives back all it held: tables, rings and thread.
  ExpectSteady("after the session closed", beforeHosting, Measure());
  Expect("tarn_Close", tarn_Close(), TARN_OK);
  std::printf(
      "host: %u players created, %u destroyed, at most %u at once, %llu messages echoed; "
      "fds %ld->%ld threads %ld->%ld heap %ld->%ld KiB rss %ld->%ld KiB; %s\n",
      created, destroyed, peak, static_cast<unsigned long long>(echoed), base.fds, end.fds,
      base.threads, end.threads, base.heapKiB, end.heapKiB, base.rssKiB, end.rssKiB,
      gFailures == 0 ? "ok" : "FAILED");
  return gFailures == 0 ? 0 : 1;
}

// ---- The client --------------------------------------------------------------

struct Found {
  std::atomic<uint32_t> copied{0};
  SessionDesc desc{};
};
Found gFound;

void TARN_CALL OnSession(SessionDesc* desc, uint32_t context) {
  if (context != 0x50a6 || gFound.copied.load() != 0) return;
  if (std::memcmp(desc->instanceGuid, kInstance, sizeof kInstance) != 0) return;
  gFound.desc = *desc;
  gFound.copied.store(1);
}

// The session as the enumeration reports it: the host's record with its
// password hidden.
void CheckEnumerated(const SessionDesc& d, uint32_t clients) {
  static const char kZeros[TARN_PASSWORD_SIZE] = {};
  if (d.size != TARN_SESSION_DESC_SIZE || d.maxPlayers != clients + 1 ||
      (d.flags & TARN_SESSION_PASSWORD_REQUIRED) == 0 ||
      std::memcmp(d.password, kZeros, sizeof kZeros) != 0 ||
      std::memcmp(d.applicationGuid, kApp, sizeof kApp) != 0 ||
      std::strcmp(reinterpret_cast<const char*>(d.appData), "soak arena") != 0 ||
      d.currentPlayers < 1 || d.currentPlayers > clients + 1) {
    Fail("the enumerated session differs from the hosted one");
  }
}

struct RoundResult {
  uint32_t sent = 0;
  uint32_t echoed = 0;
  std::vector<uint32_t> rttMs;
  long joinMs = 0;
  long createMs = 0;
};

// Polls tarn_JoinSession until the host decides.
uint32_t Join(SessionDesc* desc) {
  uint32_t r = tarn_JoinSession(desc);
  if (!Expect("tarn_JoinSession (first call)", r, TARN_ERR_JOIN_PENDING)) return r;
  const auto start = Clock::now();
  while (r == TARN_ERR_JOIN_PENDING && ElapsedMs(start) < kStepLimitMs) {
    Pause(20);
    r = tarn_JoinSession(desc);
  }
  if (r == TARN_ERR_JOIN_PENDING) tarn_CancelJoin();
  return r;
}

// One round: find, join, create, exchange for exchangeMs, destroy, leave.
// False when the round could not go on.
bool ClientRound(uint32_t index, uint32_t round, uint32_t clients, long exchangeMs, RoundResult& out) {
  gFound.copied.store(0);
  SessionDesc want{};
  std::memcpy(want.applicationGuid, kApp, sizeof kApp);
  if (!Expect("tarn_EnumSessions", tarn_EnumSessions(&want, 0, OnSession, 0x50a6, 0), TARN_OK)) return false;
  const auto start = Clock::now();
  while (gFound.copied.load() == 0 && ElapsedMs(start) < kStepLimitMs) Pause(10);
  if (gFound.copied.load() == 0) {
    Fail("round %u: the session was not found", round);
    tarn_StopEnumSessions();
    return false;
  }
  CheckEnumerated(gFound.desc, clients);

  // The join stops the running enumeration itself.
  SessionDesc join = gFound.desc;
  std::memcpy(join.password, kPassword, sizeof kPassword);
  const auto joinStart = Clock::now();
  if (!Expect("tarn_JoinSession", Join(&join), TARN_OK)) return false;
  out.joinMs = ElapsedMs(joinStart);
  Expect("tarn_StopEnumSessions after the join", tarn_StopEnumSessions(), TARN_ERR_ENUM_NOT_RUNNING);
  PlayerId serverId = 0;
  Expect("tarn_GetServerId", tarn_GetServerId(&serverId), TARN_OK);
  if (serverId != TARN_FIRST_PLAYER_ID) Fail("round %u: server player %#x", round, serverId);

  PlayerDesc me{};
  std::snprintf(me.name, sizeof me.name, "soak-%u", index);
  uint8_t data[4];
  Put32(data, index);
  me.playerData = data;
  me.playerDataSize = sizeof data;
  PlayerId id = 0;
  const auto createStart = Clock::now();
  const bool created = Expect("tarn_CreatePlayer", tarn_CreatePlayer(&id, &me, 0), TARN_OK);
  out.createMs = ElapsedMs(createStart);
  if (created) {
    if (id <= TARN_FIRST_PLAYER_ID || id > TARN_FIRST_PLAYER_ID + clients) Fail("round %u: player %#x", round, id);
    PlayerDesc named{};
    Expect("tarn_GetPlayerName", tarn_GetPlayerName(id, &named), TARN_OK);
    if (std::strcmp(named.name, me.name) != 0) Fail("round %u: own name reads '%s'", round, named.name);
  }

  // The exchange: a message every 50 ms, each echoed by the host at most once.
  std::vector<uint8_t> seen;
  std::vector<uint8_t> buffer(TARN_MAX_PAYLOAD);
  const auto exchangeStart = Clock::now();
  auto nextSend = exchangeStart;
  // After the last send, a second for the last echoes.
  while (ElapsedMs(exchangeStart) < exchangeMs + 1000) {
    if (created && Clock::now() >= nextSend && ElapsedMs(exchangeStart) < exchangeMs) {
      const std::vector<uint8_t> m = MakeMessage(index, round, out.sent);
      if (Expect("tarn_SendToServer", tarn_SendToServer(m.data(), static_cast<uint32_t>(m.size())), TARN_OK)) {
        ++out.sent;
        seen.push_back(0);
      }
      nextSend += std::chrono::milliseconds(kSendEveryMs);
    }
    const Taken got = NextMessage(buffer);
    if (got.poll == Poll::Empty) continue;
    if (got.poll == Poll::Failed) break;
    // The host's only notices to a client say that it closed or fell silent.
    Parsed m{};
    const bool ours = got.tag == serverId && ParseMessage(buffer.data(), got.size, &m) &&
                      m.index == index && m.round == round && m.seq < out.sent;
    if (got.tag == 0) {
      Fail("round %u: notice %#x from the host", round, Get16(buffer.data()));
    } else if (!ours) {
      Fail("round %u: echo of %u bytes tagged %#x damaged or not ours", round, got.size, got.tag);
    }
    if (!ours) continue;
    if (seen[m.seq] != 0) {
      Fail("round %u: message %u echoed twice", round, m.seq);
      continue;
    }
    seen[m.seq] = 1;
    ++out.echoed;
    out.rttMs.push_back(NowMs() - m.sentAt);
  }

  if (created) {
    Expect("tarn_DestroyPlayer", tarn_DestroyPlayer(id), TARN_OK);
    PlayerDesc named{};
    Expect("tarn_GetPlayerName after destroying", tarn_GetPlayerName(id, &named), TARN_ERR_NO_SUCH_PLAYER);
  }
  Expect("tarn_CloseSession", tarn_CloseSession(), TARN_OK);
  uint32_t size = 0;
  uint32_t tag = 0;
  Expect("tarn_GetMessage after leaving", tarn_GetMessage(buffer.data(), &size, &tag), TARN_ERR_NO_SESSION);
  return created;
}

uint32_t Percentile(std::vector<uint32_t> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

int RunClient(const char* host, uint32_t index, uint32_t clients, uint32_t rounds, long seconds) {
  gWho = "client " + std::to_string(index);
  if (!Expect("tarn_Init", tarn_Init(), TARN_OK)) return 1;
  if (!Expect("tarn_InitTCPIP", tarn_InitTCPIP(host), TARN_OK)) return 1;
  Resources afterFirst{};
  uint32_t sent = 0;
  uint32_t echoed = 0;
  long joinMs = 0;
  long createMs = 0;
  const long exchangeMs = seconds * 1000 / static_cast<long>(rounds);
  // The soak's own records are in place before the start is measured, so
  // that only the library's memory can grow.
  std::vector<uint32_t> rtts;
  rtts.reserve(static_cast<size_t>(rounds) * static_cast<size_t>(exchangeMs / kSendEveryMs + 16));
  RoundResult result;
  result.rttMs.reserve(rtts.capacity());
  const Resources base = Measure();
  for (uint32_t round = 0; round < rounds; ++round) {
    result.sent = 0;
    result.echoed = 0;
    result.rttMs.clear();
    const bool ok = ClientRound(index, round, clients, exchangeMs, result);
    sent += result.sent;
    echoed += result.echoed;
    joinMs = std::max(joinMs, result.joinMs);
    createMs = std::max(createMs, result.createMs);
    rtts.insert(rtts.end(), result.rttMs.begin(), result.rttMs.end());
    const Resources now = Measure();
    if (round == 0) afterFirst = now;
    // Descriptors, threads and heap as at the start after every round; the
    // first round's resident memory is the level that the later ones keep.
    Resources level = base;
    level.rssKiB = afterFirst.rssKiB;
    ExpectSteady(("after round " + std::to_string(round)).c_str(), level, now);
    if (!ok) break;
  }
  const Resources end = Measure();
  // Five in a hundred are lost each way: about nine in ten come back.
  const double ratio = sent == 0 ? 0.0 : static_cast<double>(echoed) / sent;
  if (ratio < 0.70 || ratio > 0.97) Fail("%u of %u messages echoed: the loss is not what the link gives", echoed, sent);
  const uint32_t median = Percentile(rtts, 0.5);
  // Each way crosses a link of 50 ms +- 10 ms.
  if (median < 80) Fail("median round trip %u ms: the link's delay is missing", median);
  Expect("tarn_Close", tarn_Close(), TARN_OK);
  std::printf(
      "client %u: %u rounds, %u sent, %u echoed (%.1f%%), round trip median %u ms p95 %u ms, "
      "slowest join %ld ms, slowest create %ld ms; fds %ld->%ld threads %ld->%ld heap %ld->%ld KiB "
      "rss %ld->%ld KiB; %s\n",
      index, rounds, sent, echoed, 100.0 * ratio, median, Percentile(rtts, 0.95), joinMs, createMs,
      base.fds, end.fds, base.threads, end.threads, base.heapKiB, end.heapKiB, afterFirst.rssKiB,
      end.rssKiB, gFailures == 0 ? "ok" : "FAILED");
  return gFailures == 0 ? 0 : 1;
}

// ---- Command line --------------------------------------------------------------

const char* Option(int argc, char** argv, const char* name, const char* fallback) {
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  tarn::soak::PrepareHeapCount();
  std::string mode = argc > 1 ? argv[1] : "";
  const uint32_t clients = static_cast<uint32_t>(std::atoi(Option(argc, argv, "--clients", "16")));
  const uint32_t rounds = static_cast<uint32_t>(std::atoi(Option(argc, argv, "--rounds", "3")));
  const long seconds = std::atol(Option(argc, argv, "--seconds", "60"));
  if (clients == 0 || rounds == 0 || seconds <= 0) mode.clear();
  if (mode == "host") return RunHost(clients, rounds, seconds);
  if (mode == "client") {
    const uint32_t index = static_cast<uint32_t>(std::atoi(Option(argc, argv, "--index", "0")));
    return RunClient(Option(argc, argv, "--host", "127.0.0.1"), index, clients, rounds, seconds);
  }
  std::fprintf(stderr,
               "usage: %s host --clients N --rounds R --seconds S\n"
               "       %s client --host A.B.C.D --index I --clients N --rounds R --seconds S\n",
               argv[0], argv[0]);
  return 2;
}
