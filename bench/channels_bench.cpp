// tarn channels beside ENet's reliable packets on the same impaired links
// (scripts/bench.sh channels). bench/channels_bench.sh makes a fresh link
// for every measurement and runs this program as the host in the host's
// network namespace and as the client in the client's; this program knows
// the scenarios (--link tells the script what link one needs) and prints
// the table from the results the rounds left (--table).
//
// Both sides of each implementation run the same loop: send what is due,
// then the library's drive (tarnch_Update; ENet's enet_host_service with no
// wait, until it has no event), take what arrived, then wait until the next
// send time (whole milliseconds, at least 1, at most 5) in the library's
// wait: tarn_WaitForMessage for no longer than tarnch_GetTimeUntilDue says,
// enet_host_service with that time-out. Every message carries the time of
// its send call; CLOCK_MONOTONIC is the machine's, so the host's receive
// time less it is the delivery delay across namespaces.
//
// tarn goes through its public headers only: tarn_HostSession or a join,
// then tarnch_Open. ENet sends reliable packets on channel 0 and unreliable,
// unsequenced ones on channel 1, as tarn uses channel 0 reliable-ordered and
// channel 1 unreliable. Plain TCP (scenario (l) only) writes the same
// messages into one connection.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process_results.h"
#include "support/session_join.h"
#include "tarn/channels.h"
#include "tarn/tarn.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using tarn::bench::CpuUs;
using tarn::bench::Get;
using tarn::bench::kStampEnd;
using tarn::bench::Metrics;
using tarn::bench::NowNs;
using tarn::bench::NumberOf;
using tarn::bench::ParseResult;
using tarn::bench::Percentile;
using tarn::bench::StampedMessage;
using tarn::bench::StampOf;

// ---- Scenarios ----------------------------------------------------------------

struct Scenario {
  char id;
  const char* title;
  // The link, each way: wirefilter's delay, its rate (0: none) and queue,
  // and nftables' loss.
  uint32_t delayMs;
  uint32_t bytesPerS;
  uint32_t queueBytes;
  uint32_t lossPercent;
  // The traffic: reliable-ordered messages on channel 0 at a rate, or
  // bulkBytes of them as fast as the library takes them (rate 0), beside
  // unreliable ones on channel 1.
  uint32_t reliableSize;
  uint32_t reliableRate;
  uint32_t bulkBytes;
  uint32_t unreliableSize;
  uint32_t unreliableRate;
  // How long the client sends (bulk: the longest it may take).
  uint32_t ms;
};

constexpr uint32_t kMiB = 1024 * 1024;

const Scenario kScenarios[] = {
    {'k', "(k) 50 ms round trip, 5% loss each way; 100 B reliable-ordered at 200/s for 20 s", 25, 0, 0, 5, 100,
     200, 0, 0, 0, 20000},
    {'l', "(l) 200 ms round trip, 1% loss each way; 8 MiB as 64 KiB reliable-ordered messages", 100, 0, 0, 1,
     64 * 1024, 0, 8 * kMiB, 0, 0, 60000},
    // 10 Mbit/s with a queue of 100 ms of it.
    {'m',
     "(m) 50 ms round trip, 1% loss, 10 Mbit/s (queue 125,000 B = 100 ms); 100 B reliable-ordered at 50/s\n"
     "    beside 1,000 B unreliable at 2,000/s",
     25, 1250000, 125000, 1, 100, 50, 0, 1000, 2000, 10000},
    {'n', "(n) no impairment; 100 B unreliable at 20,000/s for 5 s", 0, 0, 0, 0, 0, 0, 0, 100, 20000, 5000},
    {'o', "(o) no impairment; 100 B reliable-ordered at 200/s for 5 s", 0, 0, 0, 0, 100, 200, 0, 0, 0, 5000},
};

const Scenario* FindScenario(const char* id) {
  for (const Scenario& s : kScenarios) {
    if (id[0] == s.id && id[1] == '\0') return &s;
  }
  return nullptr;
}

enum class Impl { kTarn, kEnet, kTcp };

Impl ImplOf(const std::string& name) {
  if (name == "tarn") return Impl::kTarn;
  if (name == "enet") return Impl::kEnet;
  return Impl::kTcp;
}

// Every side's ports; each measurement has namespaces of its own.
constexpr uint16_t kHostPort = 47810;
constexpr uint16_t kClientPort = 47811;
// The longest single wait of either side.
constexpr uint32_t kMaxWaitMs = 5;
const uint8_t kApp[16] = {0xC4, 0xA7, 0x2E, 0xBE, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
const uint8_t kInstance[16] = {0xC4, 0xA7, 0x2E, 0xBE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// ---- Messages -------------------------------------------------------------------

// Message kinds, in the first byte of a stamped message.
constexpr uint8_t kReliable = 'r';
constexpr uint8_t kUnreliable = 'u';
constexpr uint8_t kEnd = 'x';

// eth0 of this process's network namespace (/proc/net/dev): frames and
// bytes, both directions. An Ethernet frame is its IPv4 packet and 14 bytes.
struct LinkCounters {
  long long frames = 0;
  long long ipBytes = 0;
};

LinkCounters ReadEth0() {
  std::ifstream dev("/proc/net/dev");
  std::string line;
  LinkCounters c;
  while (std::getline(dev, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    if (name != "eth0") continue;
    // Receive: bytes packets errs drop fifo frame compressed multicast; then transmit: bytes packets ...
    std::istringstream fields(line.substr(colon + 1));
    long long v[16] = {};
    for (long long& x : v) fields >> x;
    c.frames = v[1] + v[9];
    c.ipBytes = v[0] + v[8] - 14 * c.frames;
  }
  return c;
}

// Whole milliseconds until a time, at least 1 and at most kMaxWaitMs.
uint32_t WaitMsUntil(int64_t dueNs) {
  const int64_t ms = (dueNs - NowNs() + 999999) / 1000000;
  return static_cast<uint32_t>(std::clamp<int64_t>(ms, 1, kMaxWaitMs));
}

// ---- One side of a session ------------------------------------------------------

class Endpoint {
 public:
  virtual ~Endpoint() = default;
  // Queues or sends one message; false when the library has no room for it.
  virtual bool Send(bool reliable, const Bytes& m) = 0;
  // The library's drive: what is due leaves, what arrived is taken in.
  virtual void Drive() = 0;
  // Waits for up to ms, or less where the library wants to be driven sooner.
  virtual void Wait(uint32_t ms) = 0;
  // The next message the application receives.
  virtual bool Next(Bytes* m) = 0;
  // Whether every reliable message sent was acknowledged.
  virtual bool Settled() = 0;
  // The library's own figures for the raw output (" key=value ..."), where
  // it keeps totals: they say why a row came out as it did.
  virtual std::string OwnFigures() { return ""; }
};

class TarnEndpoint : public Endpoint {
 public:
  ~TarnEndpoint() override {
    tarnch_Close();
    tarn_Close();
  }

  bool Host() {
    tarn_Init();
    tarn_SetPorts(kHostPort, kClientPort);
    if (tarn_InitTCPIP(nullptr) != TARN_OK) return false;
    SessionDesc d = tarn::test::SessionOf(kApp, kInstance);
    if (tarn_HostSession(&d) != TARN_OK) return false;
    host_ = true;
    return tarnch_Open(TARNCH_ROLE_HOST) == TARNCH_OK;
  }

  bool Join(const char* hostAddress) {
    tarn_Init();
    tarn_SetPorts(kClientPort, kHostPort);
    if (tarn_InitTCPIP(hostAddress) != TARN_OK) return false;
    // A lossy link may lose a whole enumeration or join.
    uint32_t r = TARN_ERR_SESSION_NOT_FOUND;
    for (int attempt = 0; attempt < 5 && r != TARN_OK; ++attempt) {
      r = tarn::test::EnumerateAndJoin(kApp, kInstance);
      if (r != TARN_OK) tarn_CancelJoin();
    }
    if (r != TARN_OK) return false;
    PlayerDesc me{};
    std::strcpy(me.name, "bench");
    PlayerId id = 0;
    return tarn_CreatePlayer(&id, &me, 0) == TARN_OK && tarnch_Open(TARNCH_ROLE_CLIENT) == TARNCH_OK;
  }

  bool Send(bool reliable, const Bytes& m) override {
    const uint32_t r = tarnch_Send(TARNCH_HOST_PEER, reliable ? 0 : 1,
                                   reliable ? TARNCH_RELIABLE_ORDERED : TARNCH_UNRELIABLE, m.data(),
                                   static_cast<uint32_t>(m.size()));
    return r != TARNCH_ERR_QUEUE_FULL;
  }

  void Drive() override { tarnch_Update(); }

  void Wait(uint32_t ms) override {
    uint32_t due = TARNCH_NOTHING_DUE;
    tarnch_GetTimeUntilDue(&due);
    tarn_WaitForMessage(std::min(ms, due));
  }

  bool Next(Bytes* m) override {
    TarnchReceived got{};
    while (tarnch_Receive(buffer_.data(), static_cast<uint32_t>(buffer_.size()), &got) == TARNCH_OK) {
      if (got.what != TARNCH_RECEIVED_MESSAGE || got.size < kStampEnd) continue;
      m->assign(buffer_.begin(), buffer_.begin() + got.size);
      return true;
    }
    return false;
  }

  // The host's peer is gone once the host closed the session: nothing
  // waits for its acknowledgement then.
  bool Settled() override {
    TarnchStats stats{};
    stats.size = sizeof stats;
    if (host_ || tarnch_GetStats(TARNCH_HOST_PEER, &stats) != TARNCH_OK) return true;
    last_ = stats;
    return stats.messagesInFlight == 0;
  }

  // The client's figures of its host, as last read while it was there.
  std::string OwnFigures() override {
    Settled();
    if (last_.size == 0) return "";
    return " own_resends=" + std::to_string(last_.resends) + " own_packets_sent=" +
           std::to_string(last_.packetsSent) + " own_srtt_ms=" + std::to_string(last_.srttMs) +
           " own_loss_percent=" + std::to_string(last_.lossPercent);
  }

 private:
  bool host_ = false;
  TarnchStats last_{};
  Bytes buffer_ = Bytes(TARNCH_MAX_RELIABLE_MESSAGE);
};

class EnetEndpoint : public Endpoint {
 public:
  EnetEndpoint() { enet_initialize(); }
  ~EnetEndpoint() override {
    if (host_ != nullptr) enet_host_destroy(host_);
    enet_deinitialize();
  }

  bool Host() {
    ENetAddress a{};
    a.host = ENET_HOST_ANY;
    a.port = kHostPort;
    host_ = enet_host_create(&a, 1, kChannels, 0, 0);
    return host_ != nullptr;
  }

  bool Connect(const char* hostAddress) {
    host_ = enet_host_create(nullptr, 1, kChannels, 0, 0);
    if (host_ == nullptr) return false;
    ENetAddress a{};
    enet_address_set_host(&a, hostAddress);
    a.port = kHostPort;
    peer_ = enet_host_connect(host_, &a, kChannels, 0);
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (peer_ != nullptr && peer_->state != ENET_PEER_STATE_CONNECTED && Clock::now() < end) Wait(10);
    return peer_ != nullptr && peer_->state == ENET_PEER_STATE_CONNECTED;
  }

  bool Send(bool reliable, const Bytes& m) override {
    ENetPacket* p = enet_packet_create(m.data(), m.size(),
                                       reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    if (enet_peer_send(peer_, reliable ? 0 : 1, p) != 0) enet_packet_destroy(p);
    return true;
  }

  void Drive() override {
    ENetEvent e;
    while (enet_host_service(host_, &e, 0) > 0) Keep(e);
  }

  void Wait(uint32_t ms) override {
    ENetEvent e;
    if (enet_host_service(host_, &e, ms) > 0) Keep(e);
  }

  bool Next(Bytes* m) override {
    if (received_.empty()) return false;
    *m = std::move(received_.front());
    received_.pop_front();
    return true;
  }

  bool Settled() override {
    return peer_ == nullptr ||
           (enet_list_empty(&peer_->sentReliableCommands) && enet_list_empty(&peer_->outgoingCommands));
  }

 private:
  static constexpr size_t kChannels = 2;

  void Keep(const ENetEvent& e) {
    if (e.type == ENET_EVENT_TYPE_CONNECT && peer_ == nullptr) peer_ = e.peer;
    if (e.type != ENET_EVENT_TYPE_RECEIVE) return;
    if (e.packet->dataLength >= kStampEnd) {
      received_.emplace_back(e.packet->data, e.packet->data + e.packet->dataLength);
    }
    enet_packet_destroy(e.packet);
  }

  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  std::deque<Bytes> received_;
};

// ---- The host -----------------------------------------------------------------------

// What a host saw of the reliable messages: each one's number once, in order.
struct ReliableTally {
  uint32_t next = 0;
  std::set<uint32_t> seen;
  uint64_t outOfOrder = 0;
  uint64_t duplicates = 0;
  std::vector<double> delaysMs;
  int64_t firstStampNs = 0;
  int64_t lastNs = 0;
  uint64_t bytes = 0;

  void Take(const Bytes& m, int64_t now) {
    const uint32_t n = NumberOf(m);
    if (!seen.insert(n).second) {
      ++duplicates;
      return;
    }
    if (n != next) ++outOfOrder;
    next = n + 1;
    if (seen.size() == 1) firstStampNs = StampOf(m);
    delaysMs.push_back(static_cast<double>(now - StampOf(m)) / 1e6);
    lastNs = now;
    bytes += m.size();
  }
};

void PrintHostResult(const ReliableTally& r, uint64_t unreliable, int64_t cpuUs) {
  const double bulkS = static_cast<double>(r.lastNs - r.firstStampNs) / 1e9;
  std::printf(
      "result received=%zu out_of_order=%llu duplicates=%llu p50_ms=%.3f p99_ms=%.3f unreliable_received=%llu "
      "host_cpu_us=%lld bulk_mb_per_s=%.4f\n",
      r.seen.size(), static_cast<unsigned long long>(r.outOfOrder),
      static_cast<unsigned long long>(r.duplicates), Percentile(r.delaysMs, 0.5), Percentile(r.delaysMs, 0.99),
      static_cast<unsigned long long>(unreliable), static_cast<long long>(cpuUs),
      r.seen.empty() || bulkS <= 0 ? 0.0 : static_cast<double>(r.bytes) / 1e6 / bulkS);
  std::fflush(stdout);
}

// Takes what arrives until the end marker (or, for a bulk transfer, the
// scenario's longest time after the first message), measuring its CPU
// from the first message to the end; then drives for a second longer so
// that the end's acknowledgement reaches the client.
int RunHost(Endpoint& link, const Scenario& s) {
  std::printf("ready\n");
  std::fflush(stdout);
  ReliableTally reliable;
  uint64_t unreliable = 0;
  bool started = false;
  bool ended = false;
  int64_t cpu0 = 0;
  int64_t cpuUs = 0;
  int64_t startNs = 0;
  const int64_t giveUpNs = NowNs() + (int64_t{s.ms} + 90000) * 1000000;
  Bytes m;
  while (!ended && NowNs() < giveUpNs) {
    link.Drive();
    while (!ended && link.Next(&m)) {
      const int64_t now = NowNs();
      if (!started && m[0] != kEnd) {
        started = true;
        cpu0 = CpuUs();
        startNs = now;
      }
      if (m[0] == kReliable) reliable.Take(m, now);
      if (m[0] == kUnreliable) ++unreliable;
      if (m[0] == kEnd) ended = true;
    }
    if (started && s.bulkBytes != 0 && NowNs() - startNs > int64_t{s.ms} * 1000000) ended = true;
    if (!ended) link.Wait(kMaxWaitMs);
  }
  cpuUs = CpuUs() - cpu0;
  if (!ended) std::printf("error=no_end\n");
  PrintHostResult(reliable, unreliable, cpuUs);
  const int64_t lingerNs = NowNs() + 1000000000LL;
  while (NowNs() < lingerNs) {
    link.Drive();
    while (link.Next(&m)) {
    }
    link.Wait(kMaxWaitMs);
  }
  return ended ? 0 : 3;
}

// ---- The client ---------------------------------------------------------------------

// One paced stream: messages of a size at a rate since the start.
struct Pace {
  uint32_t size;
  uint32_t rate;
  uint32_t sent = 0;

  // The number of messages due by now.
  uint32_t Due(int64_t sinceStartNs) const {
    return rate == 0 ? 0 : static_cast<uint32_t>(sinceStartNs * int64_t{rate} / 1000000000) + 1;
  }
  int64_t NextNs(int64_t startNs) const {
    return rate == 0 ? INT64_MAX : startNs + int64_t{sent} * 1000000000 / rate;
  }
};

int RunClient(Endpoint& link, const Scenario& s) {
  Bytes m;
  // Let the session settle.
  const int64_t settled = NowNs() + 300000000;
  while (NowNs() < settled) {
    link.Drive();
    while (link.Next(&m)) {
    }
    link.Wait(kMaxWaitMs);
  }
  Pace reliable{s.reliableSize, s.reliableRate};
  Pace unreliable{s.unreliableSize, s.unreliableRate};
  const uint32_t bulkMessages = s.bulkBytes / std::max(1u, s.reliableSize);
  const LinkCounters link0 = ReadEth0();
  const int64_t cpu0 = CpuUs();
  const int64_t startNs = NowNs();
  const int64_t endNs = startNs + int64_t{s.ms} * 1000000;
  bool endQueued = false;
  for (int64_t now = startNs; now < endNs; now = NowNs()) {
    // A bulk transfer offers all its messages at once, a stream those due.
    const uint32_t due = s.bulkBytes != 0 ? bulkMessages : reliable.Due(now - startNs);
    while (reliable.sent < due && link.Send(true, StampedMessage(kReliable, reliable.sent, reliable.size))) {
      ++reliable.sent;
    }
    while (unreliable.sent < unreliable.Due(now - startNs)) {
      link.Send(false, StampedMessage(kUnreliable, unreliable.sent, unreliable.size));
      ++unreliable.sent;
    }
    if (s.bulkBytes != 0 && reliable.sent == bulkMessages && !endQueued) {
      endQueued = link.Send(true, StampedMessage(kEnd, 0, 16));
    }
    link.Drive();
    while (link.Next(&m)) {
    }
    if (s.bulkBytes != 0 && endQueued && link.Settled()) break;
    link.Wait(WaitMsUntil(std::min(reliable.NextNs(startNs), unreliable.NextNs(startNs))));
  }
  const int64_t sendEndNs = NowNs();
  // What is still unacknowledged, for up to 10 s more; then the end marker,
  // reliable and after the last reliable message.
  const int64_t drainEndNs = sendEndNs + 10000000000LL;
  for (bool end = endQueued; NowNs() < drainEndNs;) {
    if (!end) end = link.Send(true, StampedMessage(kEnd, 0, 16));
    link.Drive();
    while (link.Next(&m)) {
    }
    if (end && link.Settled()) break;
    link.Wait(kMaxWaitMs);
  }
  const int64_t cpuUs = CpuUs() - cpu0;
  const LinkCounters link1 = ReadEth0();
  std::printf(
      "result sent=%u unreliable_sent=%u client_cpu_us=%lld client_send_ms=%.1f frames=%lld ip_bytes=%lld "
      "settled=%d%s\n",
      reliable.sent, unreliable.sent, static_cast<long long>(cpuUs),
      static_cast<double>(sendEndNs - startNs) / 1e6, link1.frames - link0.frames, link1.ipBytes - link0.ipBytes,
      link.Settled() ? 1 : 0, link.OwnFigures().c_str());
  std::fflush(stdout);
  return 0;
}

// ---- Plain TCP, the reference of (l) ----------------------------------------------

bool WriteAll(int fd, const Bytes& m) {
  for (size_t done = 0; done < m.size();) {
    const ssize_t n = write(fd, m.data() + done, m.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int RunTcpHost(const Scenario& s) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kHostPort);
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0) {
    std::printf("error=host\n");
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  const int fd = accept(listener, nullptr, nullptr);
  if (fd < 0) return 2;
  // A time-out on every read, so that a stuck transfer ends at the limit.
  timeval tick{0, 100000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
  ReliableTally reliable;
  Bytes m(s.reliableSize);
  size_t have = 0;
  int64_t startNs = 0;
  while (reliable.bytes < s.bulkBytes) {
    const ssize_t n = read(fd, m.data() + have, m.size() - have);
    const int64_t now = NowNs();
    if (n == 0) break;
    if (startNs == 0 && n > 0) startNs = now;
    if (startNs != 0 && now - startNs > int64_t{s.ms} * 1000000) break;
    if (n < 0) continue;
    have += static_cast<size_t>(n);
    if (have == m.size()) {
      reliable.Take(m, now);
      have = 0;
    }
  }
  PrintHostResult(reliable, 0, 0);
  close(fd);
  close(listener);
  return 0;
}

int RunTcpClient(const Scenario& s, const char* hostAddress) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kHostPort);
  inet_pton(AF_INET, hostAddress, &a.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::printf("error=connect\n");
    return 2;
  }
  uint32_t sent = 0;
  for (; sent < s.bulkBytes / s.reliableSize; ++sent) {
    if (!WriteAll(fd, StampedMessage(kReliable, sent, s.reliableSize))) break;
  }
  shutdown(fd, SHUT_WR);
  // Until the host has read everything and closed.
  char sink[256];
  while (read(fd, sink, sizeof sink) > 0) {
  }
  close(fd);
  std::printf("result sent=%u\n", sent);
  return 0;
}

// ---- The table ----------------------------------------------------------------------

double DeliveredPercent(const Metrics& m) { return 100.0 * Get(m, "received") / Get(m, "sent"); }
double OutOfOrder(const Metrics& m) { return Get(m, "out_of_order"); }
double Duplicates(const Metrics& m) { return Get(m, "duplicates"); }
double P50(const Metrics& m) { return Get(m, "p50_ms"); }
double P99(const Metrics& m) { return Get(m, "p99_ms"); }
double MBPerS(const Metrics& m) { return Get(m, "bulk_mb_per_s"); }
double ClientUsPerSent(const Metrics& m) { return Get(m, "client_cpu_us") / Get(m, "unreliable_sent"); }
double HostUsPerReceived(const Metrics& m) { return Get(m, "host_cpu_us") / Get(m, "unreliable_received"); }
double FramesPerSent(const Metrics& m) { return Get(m, "frames") / Get(m, "unreliable_sent"); }
double IpBytesPerSent(const Metrics& m) { return Get(m, "ip_bytes") / Get(m, "sent"); }

struct Row {
  char scenario;
  const char* label;
  const char* format;
  double (*value)(const Metrics&);
};

const Row kRows[] = {
    {'k', "delivered % of sent", "%.2f", DeliveredPercent},
    {'k', "out of order", "%.0f", OutOfOrder},
    {'k', "duplicates", "%.0f", Duplicates},
    {'k', "delivery p50 ms", "%.1f", P50},
    {'k', "delivery p99 ms", "%.1f", P99},
    {'l', "MB/s", "%.3f", MBPerS},
    {'m', "delivered % of sent", "%.2f", DeliveredPercent},
    {'m', "delivery p99 ms", "%.1f", P99},
    {'n', "client CPU us per message sent", "%.2f", ClientUsPerSent},
    {'n', "host CPU us per message received", "%.2f", HostUsPerReceived},
    {'n', "datagrams per message sent", "%.3f", FramesPerSent},
    {'o', "wire bytes per message", "%.1f", IpBytesPerSent},
};

// The median over the rounds that left a result; nan when none did.
double Median(const std::string& dir, uint32_t rounds, const char* impl, char scenario,
              double (*f)(const Metrics&)) {
  std::vector<double> v;
  for (uint32_t r = 1; r <= rounds; ++r) {
    const std::string base = dir + "/round" + std::to_string(r) + "_" + impl + "_" + scenario;
    const Metrics m = ParseResult(base + "_client.txt", ParseResult(base + "_host.txt"));
    if (m.count("sent") == 0 || m.count("received") == 0) continue;
    const double x = f(m);
    if (!std::isnan(x)) v.push_back(x);
  }
  if (v.empty()) return std::nan("");
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string Cell(const char* format, double v) {
  if (std::isnan(v)) return "-";
  char cell[32];
  std::snprintf(cell, sizeof cell, format, v);
  return cell;
}

int PrintTable(const std::string& dir, uint32_t rounds, const std::string& only) {
  std::printf("Medians of %u rounds, each measurement on a fresh link\n", rounds);
  std::printf("  %-36s %12s %12s\n", "figure", "tarn", "ENet");
  for (const Scenario& s : kScenarios) {
    if (!only.empty() && only.find(s.id) == std::string::npos) continue;
    std::printf("%s\n", s.title);
    for (const Row& r : kRows) {
      if (r.scenario != s.id) continue;
      std::printf("  %-36s %12s %12s\n", r.label, Cell(r.format, Median(dir, rounds, "tarn", s.id, r.value)).c_str(),
                  Cell(r.format, Median(dir, rounds, "enet", s.id, r.value)).c_str());
    }
    if (s.id == 'l') {
      std::printf("  %-36s %12s\n", "plain TCP MB/s (reference)",
                  Cell("%.3f", Median(dir, rounds, "tcp", s.id, MBPerS)).c_str());
    }
  }
  std::printf(
      "Delivery: from the send call to the application's receive, reliable-ordered messages only.\n"
      "MB/s: 10^6 message bytes a second, from the first message's send call to the last one's receive.\n"
      "CPU: getrusage of each whole process (its library's threads included) over its window.\n"
      "Datagrams and wire bytes: the client namespace's eth0 counters, both directions, from the first\n"
      "  send until every reliable message was acknowledged; wire bytes are IPv4 bytes, headers included\n"
      "  (the frame less its 14-byte Ethernet header).\n"
      "Loss: nftables drops UDP and TCP alike on the client's link; delay and rate are wirefilter's.\n"
      "The raw clients' outputs also hold tarn's own figures of its host (own_resends, own_packets_sent, ...).\n");
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: bench_channels --link ID | --impls ID\n"
               "       bench_channels --role host|client tarn|enet|tcp ID [HOST_ADDRESS]\n"
               "       bench_channels --table DIR ROUNDS [ONLY]\n"
               "(bench/channels_bench.sh runs it; scripts/bench.sh channels runs that)\n");
  return 2;
}

int RunRole(const std::string& role, Impl impl, const Scenario& s, const char* hostAddress) {
  const bool host = role == "host";
  if (impl == Impl::kTcp) return host ? RunTcpHost(s) : RunTcpClient(s, hostAddress);
  std::unique_ptr<Endpoint> link;
  if (impl == Impl::kTarn) {
    auto t = std::make_unique<TarnEndpoint>();
    if (host ? t->Host() : t->Join(hostAddress)) link = std::move(t);
  } else {
    auto e = std::make_unique<EnetEndpoint>();
    if (host ? e->Host() : e->Connect(hostAddress)) link = std::move(e);
  }
  if (!link) {
    std::printf("error=%s\n", host ? "host" : "join");
    return 2;
  }
  return host ? RunHost(*link, s) : RunClient(*link, s);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && (args[0] == "--link" || args[0] == "--impls")) {
    const Scenario* s = FindScenario(argv[2]);
    if (s == nullptr) return Usage();
    if (args[0] == "--impls") {
      std::printf(s->bulkBytes != 0 ? "tarn enet tcp\n" : "tarn enet\n");
    } else {
      std::printf("%u %u %u %u\n", s->delayMs, s->bytesPerS, s->queueBytes, s->lossPercent);
    }
    return 0;
  }
  if (args.size() >= 3 && args[0] == "--table") {
    return PrintTable(args[1], static_cast<uint32_t>(std::max(1, std::atoi(argv[3]))), args.size() > 3 ? args[3] : "");
  }
  if (args.size() >= 4 && args[0] == "--role" && (args[1] == "host" || args[1] == "client")) {
    const Scenario* s = FindScenario(argv[4]);
    if (s == nullptr || (args[1] == "client" && args.size() < 5)) return Usage();
    return RunRole(args[1], ImplOf(args[2]), *s, args.size() > 4 ? argv[5] : nullptr);
  }
  return Usage();
}
