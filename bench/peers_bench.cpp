// tarn beside ENet and plain UDP on loopback, in one run: the same scenarios
// over each, rounds alternating the order, medians printed as one table.
// This program is the driver; it starts itself as the host and the client
// processes of every measurement (--role host|client|swarm), one measurement
// at a time.
//
// Every application loop services its link every period: ENet with
// enet_host_service (waiting on its socket for up to the period when that is
// a whole millisecond), tarn alike with tarn_WaitForMessage and the same
// time-out, then taking every waiting message with tarn_GetMessage, plain
// UDP with ppoll() on its socket. A period shorter than a millisecond, which
// neither ENet's nor tarn's wait can take, is slept instead. An echo client
// that waits also stops waiting when its next send is due ((d2)). ENet
// sends unreliable, unsequenced packets on one channel.
//
// tarn and plain UDP carry one message per datagram; ENet bundles the packets
// it queued between two services into one datagram. The kernel's cost of a
// loopback datagram (the receiver's softirq runs on the sender's CPU) is paid
// per datagram, so the table counts them: each side reads the network
// namespace's Udp: InDatagrams and OutDatagrams around its measured window,
// which counts every datagram of the namespace, whichever way it went (ENet's
// pings and their acknowledgements too). Run it in a network namespace of its
// own (ip netns exec), or other traffic of the machine is counted with it.
//
// The two "UDP batched" columns are the floor: plain sockets, but the
// messages of a period leave in one sendmmsg() and a drain reads them with
// recvmmsg(). "(slept)" sleeps the period and drains what came, so no
// datagram costs a wake-up: no stack that puts one message in each datagram
// can cost less per message, its CPU per datagram is the kernel's and this
// program's loop's, nothing more. "(ppoll)" waits for the period in ppoll()
// like the UDP column and so is woken by the first datagram of a burst: what
// handling a message when it comes adds to that floor.
//
// --loss runs a table of its own, tarn beside ENet, of where a host loses
// what its clients send: (k) an application that stops calling for 250 ms
// each second; (l) a host that echoes more than its uplink carries (htb on
// the namespace's loopback, set up and removed by the driver around each
// measurement, only inside a named network namespace); (m) and (m2) a flood
// of random datagrams at the host's receive port from threads of the echo
// client's process, while the host waits 1 ms or also pauses 0.5 s each
// second. Besides what arrived, it prints the drops at the host's receive
// socket (/proc/net/udp) and the flood's achieved rate.
//
// --proof runs (a), (b) and (g) (or --only's) over one tarn host twice: with
// wire-level clients that speak only the original wire, and with ones that
// say hello and send every frame keyed, so that the host holds a key for
// each and checks every frame under it; what proof costs the host per
// datagram stands in one table.
#include <enet/enet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "process_results.h"
#include "protocol/message_build.h"
#include "protocol/message_catalogue.h"
#include "protocol/message_read.h"
#include "platform/byte_order.h"
#include "support/test_peer.h"
#include "tarn/tarn.h"
#include "transport/keyed_check.h"
#include "wire_client.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using tarn::bench::CpuUs;
using tarn::bench::Get;
using tarn::bench::Metrics;
using tarn::bench::NowNs;
using tarn::bench::ParseResult;
using tarn::bench::Percentile;
using tarn::bench::StampedMessage;
using tarn::bench::StampOf;

const uint8_t kApp[16] = {0xBE, 0x9D, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

// ---- Scenarios --------------------------------------------------------------

enum class Mode { kStream, kEcho, kIdle, kSwarm };

struct Scenario {
  const char* id;     // a letter, and a digit for a variant: --only takes them
  const char* title;
  Mode mode;
  uint32_t size;      // payload bytes
  uint32_t rate;      // messages per second offered (swarm: per client)
  uint32_t ms;        // measured time
  uint32_t periodUs;  // how often each application services its link
  uint32_t clients;   // swarm only
  // The loss scenarios' hardships, none elsewhere:
  uint32_t hostPauseMs = 0;  // the host application stops calling for this long each second
  uint32_t floodPerS = 0;    // garbage datagrams a second at the host's receive port
  uint32_t uplinkMbit = 0;   // the host's uplink shaped to this; the host then echoes every message
};

const Scenario kScenarios[] = {
    {"a", "(a) 100 B at 5,000/s", Mode::kStream, 100, 5000, 1000, 1000, 1},
    {"b", "(b) 100 B at 20,000/s", Mode::kStream, 100, 20000, 1000, 1000, 1},
    {"c", "(c) 1,000 B at 5,000/s", Mode::kStream, 1000, 5000, 1000, 1000, 1},
    {"d", "(d) echo at 200/s, serviced every 100 us", Mode::kEcho, 100, 200, 1000, 100, 1},
    // Both sides wait up to 5 ms; the client's wait also ends at its next send.
    {"d2", "(d2) echo at 200/s, both sides waiting", Mode::kEcho, 100, 200, 1000, 5000, 1},
    {"e", "(e) idle joined session, serviced every 10 ms", Mode::kIdle, 0, 0, 2000, 10000, 1},
    {"f", "(f) 100 B at 100,000/s offered", Mode::kStream, 100, 100000, 1000, 1000, 1},
    {"g", "(g) 250 clients at 50/s each", Mode::kSwarm, 100, 50, 2000, 1000, 250},
    // A client that sends a tick's worth at once: each 10-ms period's 1,000
    // messages leave back to back, and the host reads once per period.
    {"h", "(h) 100 B at 100,000/s in 10-ms bursts of 1,000", Mode::kStream, 100, 100000, 1000, 10000, 1},
    {"i", "(i) 1,000 clients at 20/s each", Mode::kSwarm, 100, 20, 2000, 1000, 1000},
    {"j", "(j) 4,000 clients at 20/s each", Mode::kSwarm, 100, 20, 2000, 1000, 4000},
};

// Where the host loses messages (bench_peers --loss): tarn and ENet only.
const Scenario kLossScenarios[] = {
    {"k", "(k) 250 clients at 50/s, the host pausing 250 ms each second", Mode::kSwarm, 100, 50, 3000, 1000, 250,
     250},
    {"l", "(l) 50 clients at 20/s of 60,000 B, echoed over a 40 Mbit/s uplink", Mode::kSwarm, 60000, 20, 3000,
     1000, 50, 0, 0, 40},
    {"m", "(m) echo at 100/s under a garbage flood, the host waiting 1 ms", Mode::kEcho, 100, 100, 3000, 1000, 1,
     0, 500000},
    {"m2", "(m2) the same, the host pausing 0.5 s each second", Mode::kEcho, 100, 100, 3000, 1000, 1, 500, 500000},
};

// Whether the host may stop reading for a while: its end markers are then
// sent over a second, and it ends on a silence when none comes through.
bool HostMayBeDeaf(const Scenario& s) { return s.hostPauseMs != 0 || s.floodPerS != 0 || s.uplinkMbit != 0; }

// The swarm's member i binds 127.0.x.y: x = i / 250 and y = 2 + i % 250, so
// that the first 250 keep 127.0.0.2 to 127.0.0.251. Host byte order.
uint32_t MemberAddress(uint32_t i) { return 0x7F000000u | (i / 250) << 8 | (2 + i % 250); }

const Scenario* FindScenario(const std::string& id) {
  using Set = std::span<const Scenario>;
  for (Set set : {Set(kScenarios), Set(kLossScenarios)}) {
    for (const Scenario& s : set) {
      if (id == s.id) return &s;
    }
  }
  return nullptr;
}

// kTarnWire and kTarnWireProven (bench_peers --proof): a tarn host with the
// tests' wire-level clients, which either speak only the original wire or
// say hello and send every frame keyed once proven.
enum class Stack { kTarn, kEnet, kUdp, kUdpBatched, kUdpBatchedSlept, kTarnWire, kTarnWireProven };
constexpr int kStackCount = 7;

struct StackNames {
  const char* column;  // the table's header, in two lines
  const char* wait;
  const char* file;    // in the raw outputs' names
};
const StackNames kStackNames[kStackCount] = {
    {"tarn", "", "tarn"},
    {"ENet", "", "ENet"},
    {"UDP", "", "UDP"},
    {"UDP batched", "(ppoll)", "UDPbatched"},
    {"UDP batched", "(slept)", "UDPbatchedslept"},
    {"tarn", "(plain)", "tarnplain"},
    {"tarn", "(proven)", "tarnproven"},
};

bool TarnHosts(Stack stack) {
  return stack == Stack::kTarn || stack == Stack::kTarnWire || stack == Stack::kTarnWireProven;
}

// Message kinds, in the first payload byte.
constexpr uint8_t kData = 'd';
constexpr uint8_t kEcho = 'e';
constexpr uint8_t kIdleStart = 'i';
constexpr uint8_t kEnd = 'x';

// The network namespace's UDP counters: every datagram sent (OutDatagrams)
// and delivered to a socket (InDatagrams) by any process in the namespace,
// whichever way it went.
struct UdpCounters {
  long long in = 0;
  long long out = 0;
};

UdpCounters ReadUdpCounters() {
  UdpCounters c;
  std::ifstream snmp("/proc/net/snmp");
  std::string names, values;
  while (std::getline(snmp, names)) {
    if (names.rfind("Udp: ", 0) != 0 || !std::getline(snmp, values)) continue;
    std::istringstream n(names), v(values);
    std::string name, value;
    while (n >> name && v >> value) {
      if (name == "InDatagrams") c.in = std::atoll(value.c_str());
      if (name == "OutDatagrams") c.out = std::atoll(value.c_str());
    }
    break;
  }
  return c;
}

// The datagrams dropped at the sockets bound to a local port (the last
// column of /proc/net/udp, each socket's count since it opened): where the
// receive buffer was full when they came.
long long SocketDrops(uint16_t port) {
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the header
  long long drops = 0;
  while (std::getline(table, line)) {
    // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops"
    std::istringstream fields(line);
    std::string slot, local, field;
    fields >> slot >> local;
    const size_t colon = local.find(':');
    if (colon == std::string::npos || std::strtoul(local.c_str() + colon + 1, nullptr, 16) != port) continue;
    std::string last;
    while (fields >> field) last = field;
    drops += std::atoll(last.c_str());
  }
  return drops;
}

void SleepUs(uint32_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

// ---- Links: one side of one stack -------------------------------------------

// From: the peer a message came from, for the answer (the host side's own
// handle of it); clients ignore it.
class Link {
 public:
  virtual ~Link() = default;
  // Services the link for up to periodUs (or sleeps, where nothing can be
  // waited on).
  virtual void Wait(uint32_t periodUs) = 0;
  // The next message received, false when none waits.
  virtual bool Next(Bytes* message, uint64_t* from) = 0;
  virtual void Send(uint64_t to, const Bytes& message) = 0;
  // Puts what Send queued on the wire (ENet sends on service or flush).
  virtual void Flush() {}
  // The stack's own count of the datagrams it sent and received, where it
  // keeps one.
  virtual bool OwnDatagramCounts(long long* /*sent*/, long long* /*received*/) const { return false; }
};

// tarn through its public interface.
class TarnLink : public Link {
 public:
  ~TarnLink() override {
    if (joined_) tarn_CloseSession();
    tarn_Close();
  }

  bool Host(uint16_t port, uint16_t clientPort, uint32_t clients) {
    tarn_Init();
    tarn_SetPorts(port, clientPort);
    if (tarn_InitTCPIP(nullptr) != TARN_OK) return false;
    SessionDesc d{};
    d.size = TARN_SESSION_DESC_SIZE;
    d.maxPlayers = std::max<uint32_t>(300, clients + 50);
    std::memcpy(d.applicationGuid, kApp, 16);
    d.instanceGuid[0] = 1;
    host_ = true;
    return tarn_HostSession(&d) == TARN_OK;
  }

  bool Join(uint16_t hostPort, uint16_t clientPort) {
    tarn_Init();
    tarn_SetPorts(clientPort, hostPort);
    if (tarn_InitTCPIP("127.0.0.1") != TARN_OK) return false;
    SessionDesc want{};
    want.size = TARN_SESSION_DESC_SIZE;
    std::memcpy(want.applicationGuid, kApp, 16);
    want.instanceGuid[0] = 1;
    for (int attempt = 0; attempt < 20 && !joined_; ++attempt) {
      tarn_EnumSessions(&want, 0, [](SessionDesc*, uint32_t) {}, 0, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      tarn_StopEnumSessions();
      uint32_t r = tarn_JoinSession(&want);
      const auto end = Clock::now() + std::chrono::seconds(3);
      while (r == TARN_ERR_JOIN_PENDING && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        r = tarn_JoinSession(&want);
      }
      if (r != TARN_OK) tarn_CancelJoin();
      joined_ = r == TARN_OK;
    }
    if (!joined_) return false;
    PlayerDesc me{};
    std::strcpy(me.name, "bench");
    PlayerId id = 0;
    return tarn_CreatePlayer(&id, &me, 0) == TARN_OK;
  }

  // Waits where ENet does, for the same whole milliseconds.
  void Wait(uint32_t periodUs) override {
    if (periodUs >= 1000) {
      tarn_WaitForMessage(periodUs / 1000);
    } else {
      SleepUs(periodUs);
    }
  }

  bool Next(Bytes* message, uint64_t* from) override {
    for (;;) {
      uint32_t size = 0;
      uint32_t tag = 0;
      if (tarn_GetMessage(buffer_.data(), &size, &tag) != TARN_OK) return false;
      if (tag == 0 || size == 0) continue;  // the library's own notices
      message->assign(buffer_.begin(), buffer_.begin() + size);
      *from = tag;
      return true;
    }
  }

  void Send(uint64_t to, const Bytes& m) override {
    if (host_) {
      tarn_SendToClient(m.data(), static_cast<uint32_t>(m.size()), static_cast<PlayerId>(to));
    } else {
      tarn_SendToServer(m.data(), static_cast<uint32_t>(m.size()));
    }
  }

 private:
  bool host_ = false;
  bool joined_ = false;
  Bytes buffer_ = Bytes(TARN_MAX_PAYLOAD);
};

// One ENet host: the server with its peers, or a client with one.
class EnetLink : public Link {
 public:
  EnetLink() { enet_initialize(); }
  ~EnetLink() override {
    if (host_ != nullptr) enet_host_destroy(host_);
    enet_deinitialize();
  }

  bool Host(uint16_t port, size_t peers) {
    ENetAddress a{};
    a.host = ENET_HOST_ANY;
    a.port = port;
    host_ = enet_host_create(&a, peers, 1, 0, 0);
    return host_ != nullptr;
  }

  // Starts the connection; Connected() tells when it stands.
  bool Connect(uint16_t port) {
    host_ = enet_host_create(nullptr, 1, 1, 0, 0);
    if (host_ == nullptr) return false;
    ENetAddress a{};
    enet_address_set_host(&a, "127.0.0.1");
    a.port = port;
    server_ = enet_host_connect(host_, &a, 1, 0);
    return server_ != nullptr;
  }
  bool Connected() const { return server_ != nullptr && server_->state == ENET_PEER_STATE_CONNECTED; }

  bool ConnectAndWait(uint16_t port) {
    if (!Connect(port)) return false;
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (!Connected() && Clock::now() < end) Wait(1000);
    return Connected();
  }

  void Wait(uint32_t periodUs) override {
    ENetEvent e;
    if (periodUs >= 1000) {
      if (enet_host_service(host_, &e, periodUs / 1000) > 0) Keep(e);
    } else {
      SleepUs(periodUs);
    }
  }

  bool Next(Bytes* message, uint64_t* from) override {
    ENetEvent e;
    while (received_.empty() && enet_host_service(host_, &e, 0) > 0) Keep(e);
    if (received_.empty()) return false;
    *message = std::move(received_.front().first);
    *from = received_.front().second;
    received_.pop_front();
    return true;
  }

  void Send(uint64_t to, const Bytes& m) override {
    ENetPeer* peer = server_ != nullptr ? server_ : reinterpret_cast<ENetPeer*>(to);
    // A packet above the MTU goes in unreliable fragments, as unreliable as
    // the rest (without the flag ENet would send its fragments reliably).
    ENetPacket* p = enet_packet_create(m.data(), m.size(),
                                       ENET_PACKET_FLAG_UNSEQUENCED | ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT);
    if (enet_peer_send(peer, 0, p) != 0) enet_packet_destroy(p);
  }

  void Flush() override { enet_host_flush(host_); }

  bool OwnDatagramCounts(long long* sent, long long* received) const override {
    *sent = host_->totalSentPackets;
    *received = host_->totalReceivedPackets;
    return true;
  }

 private:
  void Keep(const ENetEvent& e) {
    if (e.type != ENET_EVENT_TYPE_RECEIVE) return;
    received_.emplace_back(Bytes(e.packet->data, e.packet->data + e.packet->dataLength),
                           reinterpret_cast<uint64_t>(e.peer));
    enet_packet_destroy(e.packet);
  }

  ENetHost* host_ = nullptr;
  ENetPeer* server_ = nullptr;
  std::deque<std::pair<Bytes, uint64_t>> received_;
};

// Plain datagrams: one socket, sendto() and recvfrom().
class UdpLink : public Link {
 public:
  ~UdpLink() override {
    if (fd_ >= 0) close(fd_);
  }

  // Binds 127.0.0.lastOctet:port (port 0: any); the server is 127.0.0.1:serverPort.
  bool Open(uint8_t lastOctet, uint16_t port, uint16_t serverPort) {
    return OpenAt(0x7F000000u | lastOctet, port, serverPort);
  }
  // The same from any address (host byte order).
  bool OpenAt(uint32_t address, uint16_t port, uint16_t serverPort) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    int size = 1 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a = Address(address, port);
    server_ = Address(0x7F000001u, serverPort);
    return bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }

  void Wait(uint32_t periodUs) override {
    pollfd p{fd_, POLLIN, 0};
    timespec t{static_cast<time_t>(periodUs / 1000000), static_cast<long>(periodUs % 1000000) * 1000};
    ppoll(&p, 1, &t, nullptr);
  }

  bool Next(Bytes* message, uint64_t* from) override {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    const ssize_t n = recvfrom(fd_, buffer_, sizeof buffer_, 0, reinterpret_cast<sockaddr*>(&a), &length);
    if (n < 0) return false;
    message->assign(buffer_, buffer_ + n);
    *from = HandleOf(a);
    return true;
  }

  void Send(uint64_t to, const Bytes& m) override {
    const sockaddr_in a = Destination(to);
    sendto(fd_, m.data(), m.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  }

 protected:
  // The peer handle given to Next's caller, and the address it stands for
  // (0: the server).
  static uint64_t HandleOf(const sockaddr_in& a) { return uint64_t{a.sin_addr.s_addr} << 16 | a.sin_port; }
  sockaddr_in Destination(uint64_t to) const {
    sockaddr_in a = server_;
    if (to != 0) {
      a.sin_addr.s_addr = static_cast<uint32_t>(to >> 16);
      a.sin_port = static_cast<uint16_t>(to & 0xFFFF);
    }
    return a;
  }

  int fd_ = -1;

 private:
  static sockaddr_in Address(uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
  }

  sockaddr_in server_{};
  uint8_t buffer_[65536];
};

// The least a stack that puts one message in each datagram can cost: the
// plain sockets above, with the messages of a period leaving in one
// sendmmsg() at Flush and a drain taking up to kReceiveBatch datagrams per
// recvmmsg(). Buffers are kept, so nothing is allocated per message. It
// waits for the period in ppoll() like the plain sockets, woken by the first
// datagram that comes, or sleeps it, woken by none: a sleeping receiver
// costs its sender no wake-up and drains a whole period's datagrams at once.
class BatchedUdpLink : public UdpLink {
 public:
  explicit BatchedUdpLink(bool sleeps) : sleeps_(sleeps) {}

  void Wait(uint32_t periodUs) override {
    if (sleeps_) {
      SleepUs(periodUs);
    } else {
      UdpLink::Wait(periodUs);
    }
  }

  bool Next(Bytes* message, uint64_t* from) override {
    if (next_ == received_) {
      // A batch that came short emptied the socket: the drain is over until
      // the next wait.
      if (received_ != 0 && received_ < kReceiveBatch) {
        next_ = received_ = 0;
        return false;
      }
      Receive();
      if (received_ == 0) return false;
    }
    const mmsghdr& h = inHeaders_[next_];
    const uint8_t* data = inBytes_.get() + next_ * kSlot;
    message->assign(data, data + h.msg_len);
    *from = HandleOf(inFrom_[next_]);
    ++next_;
    return true;
  }

  void Send(uint64_t to, const Bytes& m) override {
    outQueued_.push_back({outBytes_.size(), m.size(), Destination(to)});
    outBytes_.insert(outBytes_.end(), m.begin(), m.end());
  }

  void Flush() override {
    outHeaders_.resize(outQueued_.size());
    outVecs_.resize(outQueued_.size());
    for (size_t i = 0; i < outQueued_.size(); ++i) {
      Queued& q = outQueued_[i];
      outVecs_[i] = {outBytes_.data() + q.offset, q.size};
      outHeaders_[i] = {};
      outHeaders_[i].msg_hdr.msg_name = &q.to;
      outHeaders_[i].msg_hdr.msg_namelen = sizeof q.to;
      outHeaders_[i].msg_hdr.msg_iov = &outVecs_[i];
      outHeaders_[i].msg_hdr.msg_iovlen = 1;
    }
    // What the socket refuses is dropped, as a failed sendto() drops it.
    for (size_t done = 0; done < outHeaders_.size();) {
      const auto n = static_cast<unsigned>(std::min(outHeaders_.size() - done, kSendBatch));
      const int sent = sendmmsg(fd_, &outHeaders_[done], n, 0);
      if (sent <= 0) break;
      done += static_cast<size_t>(sent);
    }
    outQueued_.clear();
    outBytes_.clear();
  }

 private:
  static constexpr size_t kReceiveBatch = 64;
  static constexpr size_t kSlot = 2048;  // more than any message of this benchmark
  static constexpr size_t kSendBatch = 1024;  // the most one sendmmsg() takes

  void Receive() {
    for (size_t i = 0; i < kReceiveBatch; ++i) {
      inVecs_[i] = {inBytes_.get() + i * kSlot, kSlot};
      inHeaders_[i] = {};
      inHeaders_[i].msg_hdr.msg_name = &inFrom_[i];
      inHeaders_[i].msg_hdr.msg_namelen = sizeof inFrom_[i];
      inHeaders_[i].msg_hdr.msg_iov = &inVecs_[i];
      inHeaders_[i].msg_hdr.msg_iovlen = 1;
    }
    const int n = recvmmsg(fd_, inHeaders_, kReceiveBatch, MSG_DONTWAIT, nullptr);
    next_ = 0;
    received_ = n > 0 ? static_cast<size_t>(n) : 0;
  }

  struct Queued {
    size_t offset;
    size_t size;
    sockaddr_in to;
  };

  bool sleeps_;
  // Left uninitialised: only what arrives is touched (a swarm holds 250).
  std::unique_ptr<uint8_t[]> inBytes_{new uint8_t[kReceiveBatch * kSlot]};
  mmsghdr inHeaders_[kReceiveBatch];
  iovec inVecs_[kReceiveBatch];
  sockaddr_in inFrom_[kReceiveBatch];
  size_t received_ = 0;
  size_t next_ = 0;
  std::vector<Queued> outQueued_;
  Bytes outBytes_;
  std::vector<mmsghdr> outHeaders_;
  std::vector<iovec> outVecs_;
};

std::unique_ptr<UdpLink> MakeUdpLink(Stack stack) {
  if (stack == Stack::kUdp) return std::make_unique<UdpLink>();
  return std::make_unique<BatchedUdpLink>(stack == Stack::kUdpBatchedSlept);
}

// The datagrams of one side's measured window: the namespace's counters,
// the stack's own count, and the drops at the sockets of a receive port
// where one is given. Start before and End after the window's CPU reading,
// so that reading the counters costs the window nothing.
class DatagramWindow {
 public:
  explicit DatagramWindow(uint16_t dropsPort = 0) : dropsPort_(dropsPort) {}

  void Start(const Link& link) {
    own_ = link.OwnDatagramCounts(&ownSent0_, &ownReceived0_);
    udp0_ = ReadUdpCounters();
    if (dropsPort_ != 0) drops0_ = SocketDrops(dropsPort_);
  }
  void End(const Link& link) {
    if (dropsPort_ != 0) drops1_ = SocketDrops(dropsPort_);
    udp1_ = ReadUdpCounters();
    link.OwnDatagramCounts(&ownSent1_, &ownReceived1_);
  }
  // " side_in_datagrams=N side_out_datagrams=N", and the stack's own counts.
  std::string Fields(const char* side) const {
    std::ostringstream f;
    f << ' ' << side << "_in_datagrams=" << udp1_.in - udp0_.in << ' ' << side
      << "_out_datagrams=" << udp1_.out - udp0_.out;
    if (own_) {
      f << ' ' << side << "_own_sent=" << ownSent1_ - ownSent0_ << ' ' << side
        << "_own_received=" << ownReceived1_ - ownReceived0_;
    }
    if (dropsPort_ != 0) f << ' ' << side << "_socket_drops=" << drops1_ - drops0_;
    return f.str();
  }

 private:
  uint16_t dropsPort_;
  long long drops0_ = 0, drops1_ = 0;
  UdpCounters udp0_, udp1_;
  bool own_ = false;
  long long ownSent0_ = 0, ownReceived0_ = 0, ownSent1_ = 0, ownReceived1_ = 0;
};

// ---- The host process -------------------------------------------------------

struct Ports {
  uint16_t host;
  uint16_t client;
};

std::unique_ptr<Link> OpenHost(Stack stack, const Scenario& s, Ports ports) {
  if (TarnHosts(stack)) {
    auto l = std::make_unique<TarnLink>();
    if (!l->Host(ports.host, ports.client, s.clients)) return nullptr;
    return l;
  }
  switch (stack) {
    case Stack::kEnet: {
      auto l = std::make_unique<EnetLink>();
      if (!l->Host(ports.host, s.clients + 8)) return nullptr;
      return l;
    }
    case Stack::kUdp:
    case Stack::kUdpBatched:
    case Stack::kUdpBatchedSlept: {
      auto l = MakeUdpLink(stack);
      if (!l->Open(1, ports.host, 0)) return nullptr;
      return l;
    }
    default:
      break;
  }
  return nullptr;
}

// A host application that pauses: in the last pauseMs of every second
// since start it calls nothing at all.
void PauseInItsTime(Clock::time_point start, uint32_t pauseMs) {
  if (pauseMs == 0) return;
  const auto sinceStart = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  const auto intoSecond = sinceStart % std::chrono::seconds(1);
  if (intoSecond >= std::chrono::milliseconds(1000 - pauseMs)) {
    std::this_thread::sleep_until(start + sinceStart - intoSecond + std::chrono::seconds(1));
  }
}

// Counts what arrives and measures its own CPU between the first message of
// the measurement and the end marker. A host that may have been deaf when
// every end marker came ends 3 s after the last message instead.
int RunHost(Stack stack, const Scenario& s, Ports ports) {
  std::unique_ptr<Link> link = OpenHost(stack, s, ports);
  if (!link) {
    std::printf("error=host\n");
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::vector<double> delaysMs;
  uint64_t received = 0;
  int64_t cpu0 = 0, wall0 = 0, cpu1 = 0, wall1 = 0;
  DatagramWindow datagrams(ports.host);
  bool started = false;
  bool ended = false;
  bool endedBySilence = false;
  Bytes m;
  uint64_t from = 0;
  const auto begin = Clock::now();
  const auto deadline = begin + std::chrono::milliseconds(s.ms + 60000);
  constexpr int64_t kSilenceNs = 3'000'000'000;
  int64_t lastNs = 0;
  while (!ended && Clock::now() < deadline) {
    PauseInItsTime(begin, s.hostPauseMs);
    link->Wait(s.periodUs);
    if (started && HostMayBeDeaf(s) && NowNs() - lastNs > kSilenceNs) {
      ended = endedBySilence = true;
      cpu1 = CpuUs();
      wall1 = lastNs;
      datagrams.End(*link);
    }
    while (!ended && link->Next(&m, &from)) {
      const int64_t now = NowNs();
      lastNs = now;
      if (!started && (m[0] == kData || m[0] == kEcho || m[0] == kIdleStart)) {
        started = true;
        datagrams.Start(*link);
        cpu0 = CpuUs();
        wall0 = now;
      }
      switch (m[0]) {
        case kData:
          ++received;
          delaysMs.push_back(static_cast<double>(now - StampOf(m)) / 1e6);
          break;
        case kEcho:
          ++received;
          delaysMs.push_back(static_cast<double>(now - StampOf(m)) / 1e6);
          link->Send(from, m);
          break;
        case kEnd:
          if (started) {
            ended = true;
            cpu1 = CpuUs();
            wall1 = now;
            datagrams.End(*link);
          }
          break;
        default:
          break;
      }
    }
    link->Flush();
  }
  if (!ended) {
    std::printf("error=no_end\n");
    return 3;
  }
  std::printf(
      "result host_received=%llu host_cpu_us=%lld host_wall_us=%lld p50_ms=%.4f p99_ms=%.4f "
      "ended_by_silence=%d%s\n",
      static_cast<unsigned long long>(received), static_cast<long long>(cpu1 - cpu0),
      static_cast<long long>((wall1 - wall0) / 1000), Percentile(delaysMs, 0.5), Percentile(delaysMs, 0.99),
      endedBySilence ? 1 : 0, datagrams.Fields("host").c_str());
  // The result is kept even if closing takes longer than the driver waits.
  std::fflush(stdout);
  // Let the client's last sends find a live socket, then leave.
  const auto linger = Clock::now() + std::chrono::milliseconds(200);
  while (Clock::now() < linger) {
    link->Wait(1000);
    while (link->Next(&m, &from)) {
    }
  }
  return 0;
}

// ---- The garbage flood ------------------------------------------------------

// Random datagrams at the host's receive port, paced to a rate, from
// kThreads threads, each cycling through a pool of its own and sending
// sendmmsg() batches from kSocketsPerThread sockets on distinct addresses
// 127.0.2.X, so that no stack sees a single source. The table prints the
// rate achieved, not the rate asked for.
class Flood {
 public:
  Flood(uint16_t port, uint32_t perS) : start_(Clock::now()) {
    for (uint32_t t = 0; t < kThreads; ++t) {
      threads_.emplace_back([this, t, port, perS] { Run(t, port, perS / kThreads); });
    }
  }
  ~Flood() { Stop(); }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  // Stops the senders; the datagrams a second they sent.
  double Stop() {
    if (!threads_.empty()) {
      stop_.store(true, std::memory_order_relaxed);
      for (std::thread& t : threads_) t.join();
      threads_.clear();
      perS_ = static_cast<double>(sent_.load(std::memory_order_relaxed)) /
              std::chrono::duration<double>(Clock::now() - start_).count();
    }
    return perS_;
  }

 private:
  static constexpr uint32_t kThreads = 2;
  static constexpr uint32_t kSocketsPerThread = 16;
  static constexpr uint32_t kBatch = 64;
  static constexpr uint32_t kPool = 1024;

  void Run(uint32_t index, uint16_t port, uint32_t perS) {
    std::vector<int> sockets;
    for (uint32_t k = 0; k < kSocketsPerThread; ++k) {
      const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in from{};
      from.sin_family = AF_INET;
      from.sin_addr.s_addr = htonl(0x7F000201u + index * kSocketsPerThread + k);
      if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0) {
        sockets.push_back(fd);
      } else if (fd >= 0) {
        close(fd);
      }
    }
    if (sockets.empty()) return;
    std::mt19937 random(index + 1);
    std::vector<Bytes> pool(kPool);
    for (Bytes& d : pool) {
      d.resize(16 + random() % 185);
      for (uint8_t& b : d) b = static_cast<uint8_t>(random());
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(0x7F000001u);
    to.sin_port = htons(port);
    mmsghdr headers[kBatch];
    iovec vecs[kBatch];
    uint64_t mine = 0;
    size_t next = 0;
    size_t turn = 0;
    const auto start = Clock::now();
    while (!stop_.load(std::memory_order_relaxed)) {
      const double e = std::chrono::duration<double>(Clock::now() - start).count();
      const auto due = static_cast<uint64_t>(e * perS);
      if (mine >= due) {
        SleepUs(50);
        continue;
      }
      const auto n = static_cast<unsigned>(std::min<uint64_t>(kBatch, due - mine));
      for (unsigned i = 0; i < n; ++i, next = (next + 1) % kPool) {
        vecs[i] = {pool[next].data(), pool[next].size()};
        headers[i] = {};
        headers[i].msg_hdr.msg_name = &to;
        headers[i].msg_hdr.msg_namelen = sizeof to;
        headers[i].msg_hdr.msg_iov = &vecs[i];
        headers[i].msg_hdr.msg_iovlen = 1;
      }
      const int done = sendmmsg(sockets[turn++ % sockets.size()], headers, n, 0);
      if (done > 0) {
        mine += static_cast<uint64_t>(done);
        sent_.fetch_add(static_cast<uint64_t>(done), std::memory_order_relaxed);
      }
    }
    for (int fd : sockets) close(fd);
  }

  const Clock::time_point start_;
  // Only a count: the threads share nothing else.
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sent_{0};
  std::vector<std::thread> threads_;
  double perS_ = 0;
};

// ---- The client process -----------------------------------------------------

std::unique_ptr<Link> OpenWireClient(Stack stack, Ports ports);

std::unique_ptr<Link> OpenClient(Stack stack, Ports ports) {
  if (stack == Stack::kTarnWire || stack == Stack::kTarnWireProven) return OpenWireClient(stack, ports);
  switch (stack) {
    case Stack::kTarn: {
      auto l = std::make_unique<TarnLink>();
      if (!l->Join(ports.host, ports.client)) return nullptr;
      return l;
    }
    case Stack::kEnet: {
      auto l = std::make_unique<EnetLink>();
      if (!l->ConnectAndWait(ports.host)) return nullptr;
      return l;
    }
    case Stack::kUdp:
    case Stack::kUdpBatched:
    case Stack::kUdpBatchedSlept: {
      auto l = MakeUdpLink(stack);
      if (!l->Open(1, 0, ports.host)) return nullptr;
      return l;
    }
    default:
      break;
  }
  return nullptr;
}

// Services the link for ms, dropping what comes.
void ServiceFor(Link& link, uint32_t ms, uint32_t periodUs) {
  Bytes m;
  uint64_t from = 0;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    link.Wait(periodUs);
    while (link.Next(&m, &from)) {
    }
  }
}

// The end marker every 10 ms for spanMs: a datagram may be lost, and a
// host may not be reading for a while.
void SendEnd(Link& link, uint32_t spanMs) {
  for (uint32_t i = 0; i < spanMs / 10; ++i) {
    link.Send(0, StampedMessage(kEnd, 0, 16));
    link.Flush();
    ServiceFor(link, 10, 1000);
  }
}

// How long the client waits after its sends: the period, but where it waits
// (a period of whole milliseconds), an echo client waits no longer than until
// its next send, rounded up to the whole milliseconds that ENet's and tarn's
// waits take.
uint32_t ClientWaitUs(const Scenario& s, uint32_t sent, double elapsedS) {
  if (s.mode != Mode::kEcho || s.periodUs < 1000) return s.periodUs;
  const double untilDueMs = (static_cast<double>(sent) / s.rate - elapsedS) * 1000;
  const auto ms = static_cast<uint32_t>(std::max(1.0, std::ceil(untilDueMs)));
  return std::min(s.periodUs, ms * 1000);
}

int RunClient(Stack stack, const Scenario& s, Ports ports) {
  std::unique_ptr<Link> link = OpenClient(stack, ports);
  if (!link) {
    std::printf("error=join\n");
    return 2;
  }
  ServiceFor(*link, 200, 1000);  // let the session settle
  // A flood starts once the client has joined, and runs a while before the
  // window, so that the window sees the host under it throughout.
  std::unique_ptr<Flood> flood;
  if (s.floodPerS != 0) {
    flood = std::make_unique<Flood>(ports.host, s.floodPerS);
    ServiceFor(*link, 200, s.periodUs);
  }
  Bytes m;
  uint64_t from = 0;
  std::vector<double> rttMs;
  uint32_t sent = 0;
  DatagramWindow datagrams;
  datagrams.Start(*link);
  const int64_t cpu0 = CpuUs();
  const auto start = Clock::now();
  const auto elapsedS = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  switch (s.mode) {
    case Mode::kStream:
    case Mode::kEcho: {
      const uint8_t kind = s.mode == Mode::kEcho ? kEcho : kData;
      for (double e = elapsedS(); e * 1000 < s.ms; e = elapsedS()) {
        const auto due = static_cast<uint32_t>(e * s.rate) + 1;
        while (sent < due) link->Send(0, StampedMessage(kind, sent++, s.size));
        link->Flush();
        link->Wait(ClientWaitUs(s, sent, elapsedS()));
        while (link->Next(&m, &from)) {
          if (m[0] == kEcho) rttMs.push_back(static_cast<double>(NowNs() - StampOf(m)) / 1e6);
        }
      }
      break;
    }
    case Mode::kIdle:
      for (int i = 0; i < 3; ++i) {
        link->Send(0, StampedMessage(kIdleStart, 0, 16));
        link->Flush();
      }
      ServiceFor(*link, s.ms, s.periodUs);
      break;
    case Mode::kSwarm:
      break;
  }
  const int64_t cpu1 = CpuUs();
  const int64_t wallUs =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  datagrams.End(*link);
  // The last echoes and the stream's tail (held up by a pause, if any), then
  // the end.
  const auto tail = Clock::now() + std::chrono::milliseconds(100 + s.hostPauseMs);
  while (Clock::now() < tail) {
    link->Wait(s.periodUs);
    while (link->Next(&m, &from)) {
      if (m[0] == kEcho) rttMs.push_back(static_cast<double>(NowNs() - StampOf(m)) / 1e6);
    }
  }
  const double floodPerS = flood ? flood->Stop() : 0;
  SendEnd(*link, HostMayBeDeaf(s) ? 1000 : 100);
  std::printf(
      "result sent=%u client_cpu_us=%lld client_wall_us=%lld echoes=%zu rtt_p50_ms=%.4f rtt_p99_ms=%.4f "
      "flood_per_s=%.0f%s\n",
      sent, static_cast<long long>(cpu1 - cpu0), static_cast<long long>(wallUs), rttMs.size(),
      Percentile(rttMs, 0.5), Percentile(rttMs, 0.99), floodPerS, datagrams.Fields("client").c_str());
  return 0;
}

// ---- The swarm process: many clients from distinct loopback addresses -------

// One swarm member: sends data to the host and the end marker.
class Member {
 public:
  virtual ~Member() = default;
  virtual void Send(const Bytes& m) = 0;
  virtual void Service() {}
};

// A wire-level tarn client on its own loopback address (MemberAddress) at
// the host's destination port: the host keys clients by address, and a
// client process of the library binds the any-address, so only such peers
// can be thousands of distinct clients.
class TarnMember : public Member {
 public:
  TarnMember(uint32_t address, Ports ports)
      : peer_(tarn::test::TestPeer::At{htonl(address)}, ports.client), hostPort_(ports.host) {}

  bool IsOpen() const { return peer_.IsOpen(); }
  void SendRequest(const Bytes& request) { SendMessage(request); }

  // The next frame of the type within the time, others skipped: intact, or
  // under the key once one is held.
  std::optional<Bytes> Await(uint16_t type, uint32_t timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
      auto f = peer_.Receive(10);
      if (f && (f->intact || Keyed(*f)) && f->body.size() >= 8 && tarn::LoadU16(f->body.data()) == type) {
        return f->body;
      }
    }
    return std::nullopt;
  }

  // The hello as a tarn client says it: plain until the answer echoes the
  // nonce, then keyed until the host's keyed answer has proven the host;
  // from then on every frame goes keyed, and the first that is not a hello
  // proves this member.
  bool Prove(uint64_t nonce) {
    Bytes hello(tarn::kHelloLength);
    tarn::BuildHello(hello.data(), tarn::kHelloLength, nonce);
    for (int attempt = 0; attempt < 3 && !key_; ++attempt) {
      peer_.Send(hello, hostPort_);
      std::optional<Bytes> answer = Await(tarn::MSG_HELLO_REPLY, 1000);
      if (answer && tarn::LoadU64(answer->data() + 8) == nonce) {
        key_ = tarn::CheckKey{nonce, tarn::LoadU64(answer->data() + 16)};
      }
    }
    for (int attempt = 0; attempt < 3 && key_; ++attempt) {
      SendKeyed(hello);
      const auto end = Clock::now() + std::chrono::milliseconds(1000);
      while (Clock::now() < end) {
        auto f = peer_.Receive(10);
        if (f && Keyed(*f)) return true;
      }
    }
    return false;
  }

  void Send(const Bytes& payload) override {
    Bytes m(payload.size() + tarn::kDataOverhead);
    m.resize(tarn::BuildData(m.data(), static_cast<uint32_t>(m.size()), payload.data(),
                             static_cast<uint32_t>(payload.size())));
    if (payload.size() <= kFreshUpTo) {
      SendMessage(m);
      return;
    }
    // The test peer's check value goes bit by bit: for 60,000-byte messages
    // at the swarm's rate it would cost more than a core. A large message is
    // framed once and sent again, so its stamp (and the host's delays of
    // these) mean nothing; only their count is measured.
    if (large_.empty()) large_ = key_ ? KeyedFrame(m) : tarn::test::BuildPlainFrame(m);
    peer_.SendRaw(large_, hostPort_);
  }

  // The next data message from the host, false when none waits.
  bool NextData(Bytes* payload) {
    while (auto f = peer_.Receive(0)) {
      tarn::TakenMessage taken{};
      tarn::DataView data{};
      if ((f->intact || Keyed(*f)) &&
          tarn::TakeMessage(tarn::Receiver::ClientThread, f->body.data(), static_cast<uint32_t>(f->body.size()),
                            &taken) &&
          tarn::ReadData(taken, &data)) {
        payload->assign(data.payload, data.payload + data.payloadSize);
        return true;
      }
    }
    return false;
  }

 private:
  static constexpr size_t kFreshUpTo = 2000;

  bool Keyed(const tarn::test::PeerFrame& f) const {
    return key_ && f.receivedCheck == tarn::KeyedCheck(*key_, f.body.data(), f.body.size());
  }
  Bytes KeyedFrame(const Bytes& m) const {
    return tarn::test::BuildPlainFrameWithCheck(m, tarn::KeyedCheck(*key_, m.data(), m.size()));
  }
  void SendKeyed(const Bytes& m) { peer_.SendRaw(KeyedFrame(m), hostPort_); }
  void SendMessage(const Bytes& m) {
    if (key_) {
      SendKeyed(m);
    } else {
      peer_.Send(m, hostPort_);
    }
  }

  tarn::test::TestPeer peer_;
  uint16_t hostPort_;
  Bytes large_;
  std::optional<tarn::CheckKey> key_;
};

// Requests go out in groups that the host's receive buffer holds whole;
// each member then waits for its answer (a request whose answer does not come
// is sent again).
bool AskInGroups(std::vector<std::unique_ptr<TarnMember>>& members, const Bytes& request,
                 uint16_t answerType) {
  constexpr size_t kGroup = 25;
  for (size_t first = 0; first < members.size(); first += kGroup) {
    const size_t last = std::min(members.size(), first + kGroup);
    for (size_t i = first; i < last; ++i) members[i]->SendRequest(request);
    for (size_t i = first; i < last; ++i) {
      bool answered = false;
      for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
        if (attempt > 0) members[i]->SendRequest(request);
        answered = members[i]->Await(answerType, 1000).has_value();
      }
      if (!answered) {
        std::fprintf(stderr, "member %zu got no answer of type %x\n", i, answerType);
        return false;
      }
    }
  }
  return true;
}

// Joins each member; a proving one says hello after its join, so that its
// player is asked for keyed, as a tarn client's is once proven.
bool JoinTarnMembers(std::vector<std::unique_ptr<TarnMember>>& members, bool prove) {
  const tarn::bench::JoinRequests requests = tarn::bench::MakeJoinRequests(kApp, "swarm");
  if (!AskInGroups(members, requests.join, tarn::MSG_JOIN_REPLY)) return false;
  for (size_t i = 0; prove && i < members.size(); ++i) {
    if (!members[i]->Prove(0x9E3779B97F4A7C15ull * (i + 1))) {
      std::fprintf(stderr, "member %zu was not proven\n", i);
      return false;
    }
  }
  return AskInGroups(members, requests.createPlayer, tarn::MSG_CREATE_PLAYER_REPLY);
}

// One wire-level member as the client of a stream or an echo.
class WireLink : public Link {
 public:
  explicit WireLink(Ports ports) { members_.push_back(std::make_unique<TarnMember>(MemberAddress(0), ports)); }
  bool Join(bool prove) { return members_[0]->IsOpen() && JoinTarnMembers(members_, prove); }
  void Wait(uint32_t periodUs) override { SleepUs(periodUs); }
  bool Next(Bytes* message, uint64_t* from) override {
    *from = 0;
    return members_[0]->NextData(message);
  }
  void Send(uint64_t, const Bytes& message) override { members_[0]->Send(message); }

 private:
  std::vector<std::unique_ptr<TarnMember>> members_;
};

std::unique_ptr<Link> OpenWireClient(Stack stack, Ports ports) {
  auto l = std::make_unique<WireLink>(ports);
  if (!l->Join(stack == Stack::kTarnWireProven)) return nullptr;
  return l;
}

class LinkMember : public Member {
 public:
  explicit LinkMember(std::unique_ptr<Link> link) : link_(std::move(link)) {}
  void Send(const Bytes& m) override {
    link_->Send(0, m);
    link_->Flush();
  }
  void Service() override {
    Bytes m;
    uint64_t from = 0;
    while (link_->Next(&m, &from)) {
    }
  }

 private:
  std::unique_ptr<Link> link_;
};

std::vector<std::unique_ptr<Member>> OpenSwarm(Stack stack, const Scenario& s, Ports ports) {
  std::vector<std::unique_ptr<Member>> members;
  if (TarnHosts(stack)) {
    std::vector<std::unique_ptr<TarnMember>> peers;
    for (uint32_t i = 0; i < s.clients; ++i) {
      peers.push_back(std::make_unique<TarnMember>(MemberAddress(i), ports));
      if (!peers.back()->IsOpen()) return {};
    }
    if (!JoinTarnMembers(peers, stack == Stack::kTarnWireProven)) return {};
    for (auto& p : peers) members.push_back(std::move(p));
  } else if (stack == Stack::kEnet) {
    std::vector<EnetLink*> links;
    for (uint32_t i = 0; i < s.clients; ++i) {
      auto l = std::make_unique<EnetLink>();
      if (!l->Connect(ports.host)) return {};
      links.push_back(l.get());
      members.push_back(std::make_unique<LinkMember>(std::move(l)));
    }
    const auto end = Clock::now() + std::chrono::seconds(10);
    for (bool all = false; !all && Clock::now() < end;) {
      all = true;
      for (EnetLink* l : links) {
        l->Wait(0);
        Bytes m;
        uint64_t from = 0;
        l->Next(&m, &from);
        all = all && l->Connected();
      }
    }
    for (EnetLink* l : links) {
      if (!l->Connected()) return {};
    }
  } else {
    for (uint32_t i = 0; i < s.clients; ++i) {
      auto l = MakeUdpLink(stack);
      if (!l->OpenAt(MemberAddress(i), 0, ports.host)) return {};
      members.push_back(std::make_unique<LinkMember>(std::move(l)));
    }
  }
  return members;
}

int RunSwarm(Stack stack, const Scenario& s, Ports ports) {
  std::vector<std::unique_ptr<Member>> members = OpenSwarm(stack, s, ports);
  if (members.empty()) {
    std::printf("error=swarm\n");
    return 2;
  }
  const auto settle = Clock::now() + std::chrono::milliseconds(200);
  while (Clock::now() < settle) {
    for (auto& m : members) m->Service();
    SleepUs(1000);
  }
  const uint32_t total = s.rate * s.clients;
  // Over a shaped uplink the host echoes: its sending is what fills it.
  const uint8_t kind = s.uplinkMbit != 0 ? kEcho : kData;
  uint32_t sent = 0;
  const auto start = Clock::now();
  for (;;) {
    const double e = std::chrono::duration<double>(Clock::now() - start).count();
    if (e * 1000 >= s.ms) break;
    const auto due = static_cast<uint32_t>(e * total) + 1;
    while (sent < due) {
      members[sent % members.size()]->Send(StampedMessage(kind, sent, s.size));
      ++sent;
    }
    for (auto& m : members) m->Service();
    SleepUs(s.periodUs);
  }
  // The end marker every 20 ms, over a second where the host may not be
  // reading for a while.
  const uint32_t markers = (HostMayBeDeaf(s) ? 1000 : 200) / 20;
  for (uint32_t i = 0; i < markers; ++i) {
    members[0]->Send(StampedMessage(kEnd, 0, 16));
    for (auto& m : members) m->Service();
    SleepUs(20000);
  }
  std::printf("result sent=%u client_cpu_us=0 client_wall_us=0 echoes=0 rtt_p50_ms=-1 rtt_p99_ms=-1\n", sent);
  return 0;
}

// ---- The driver -------------------------------------------------------------

// Whether the host process said it is ready (its link open) within 5 s,
// rather than that it failed.
bool HostReady(const std::string& outputPath) {
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end) {
    std::ifstream in(outputPath);
    std::string line;
    while (std::getline(in, line)) {
      if (line == "ready") return true;
      if (line.rfind("error", 0) == 0) return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Whether this process runs in a named network namespace (ip netns exec
// NAME): its loopback is then not the machine's.
bool InNamedNetworkNamespace() {
  struct stat mine {};
  if (stat("/proc/self/ns/net", &mine) != 0) return false;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error)) {
    struct stat named {};
    if (stat(entry.path().c_str(), &named) == 0 && named.st_dev == mine.st_dev && named.st_ino == mine.st_ino) {
      return true;
    }
  }
  return false;
}

// The host's uplink shaped on loopback for one measurement (htb, as
// bench/lock_waits.sh shapes it): what leaves the host's receive port
// (ENet's one socket) or goes to the clients' port (tarn's host sends from a
// socket whose port the system chose) passes a class of mbit; the rest of
// loopback is not held. Never outside a network namespace of its own, whose
// loopback is this benchmark's alone.
class ShapedUplink {
 public:
  ShapedUplink(uint32_t mbit, Ports ports) {
    if (!InNamedNetworkNamespace()) return;
    shaped_ = true;
    Tc("qdisc del dev lo root 2>/dev/null");
    const std::string rate = std::to_string(mbit) + "mbit";
    const std::string filter = "filter add dev lo parent 1: protocol ip prio 1 u32 match ip ";
    holds_ = Tc("qdisc add dev lo root handle 1: htb default 20") &&
             Tc("class add dev lo parent 1: classid 1:10 htb rate " + rate + " ceil " + rate + " burst 64k") &&
             Tc("class add dev lo parent 1: classid 1:20 htb rate 40gbit") &&
             Tc("qdisc add dev lo parent 1:10 handle 10: pfifo limit 10000") &&
             Tc(filter + "sport " + std::to_string(ports.host) + " 0xffff flowid 1:10") &&
             Tc(filter + "dport " + std::to_string(ports.client) + " 0xffff flowid 1:10");
  }
  ~ShapedUplink() {
    if (shaped_) Tc("qdisc del dev lo root 2>/dev/null");
  }
  ShapedUplink(const ShapedUplink&) = delete;
  ShapedUplink& operator=(const ShapedUplink&) = delete;

  bool Holds() const { return holds_; }

 private:
  static bool Tc(const std::string& arguments) { return std::system(("tc " + arguments).c_str()) == 0; }

  bool shaped_ = false;
  bool holds_ = false;
};

struct Driver {
  std::string self;
  std::string scratch;
  uint32_t run = 0;
  // results[scenario][stack]: one Metrics per round.
  std::map<std::string, std::map<int, std::vector<Metrics>>> results;

  Ports NextPorts() {
    const auto base = static_cast<uint16_t>(41000 + (run++ % 2000) * 8);
    return {base, static_cast<uint16_t>(base + 1)};
  }

  std::vector<std::string> Args(const char* role, Stack stack, const Scenario& s, Ports p) const {
    return {self, "--role", role, std::to_string(static_cast<int>(stack)), s.id,
            std::to_string(p.host), std::to_string(p.client)};
  }

  // Keeps the raw outputs as round<N>_<stack>_<scenario>_{host,client}.txt.
  void Measure(Stack stack, const Scenario& s, uint32_t round) {
    const Ports ports = NextPorts();
    std::optional<ShapedUplink> shaped;
    if (s.uplinkMbit != 0) {
      shaped.emplace(s.uplinkMbit, ports);
      if (!shaped->Holds()) {
        std::fprintf(stderr, "  %s: the uplink could not be shaped (tc, as root, in a named network namespace)\n",
                     s.title);
        return;
      }
    }
    const std::string tag = scratch + "/round" + std::to_string(round + 1) + "_" +
                            kStackNames[static_cast<int>(stack)].file + "_" + s.id;
    tarn::tool::ChildProcess host, client;
    if (!tarn::tool::SpawnProcess(Args("host", stack, s, ports), tag + "_host.txt", &host)) return;
    const char* role = s.mode == Mode::kSwarm ? "swarm" : "client";
    int code = 0;
    if (HostReady(tag + "_host.txt") &&
        tarn::tool::SpawnProcess(Args(role, stack, s, ports), tag + "_client.txt", &client)) {
      if (!tarn::tool::WaitProcess(client, 60000, &code)) tarn::tool::KillProcess(client);
    }
    if (!tarn::tool::WaitProcess(host, 5000, &code)) tarn::tool::KillProcess(host);
    Metrics m = ParseResult(tag + "_host.txt");
    const Metrics c = ParseResult(tag + "_client.txt");
    m.insert(c.begin(), c.end());
    if (m.count("host_received") == 0 || m.count("sent") == 0) {
      std::fprintf(stderr, "  %s %s %s: no result (see %s_*.txt)\n", kStackNames[static_cast<int>(stack)].column,
                   kStackNames[static_cast<int>(stack)].wait, s.id, tag.c_str());
      return;
    }
    results[s.id][static_cast<int>(stack)].push_back(m);
  }

  // The median over the rounds of f(metrics); nan when none.
  template <typename F>
  double Median(const std::string& scenario, int stack, F f) {
    std::vector<double> v;
    for (const Metrics& m : results[scenario][stack]) v.push_back(f(m));
    if (v.empty()) return std::nan("");
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
};

void Row(Driver& d, const std::string& scenario, std::span<const Stack> stacks, const char* label,
         const char* format, double (*f)(const Metrics&)) {
  std::printf("  %-40s", label);
  for (Stack stack : stacks) {
    const double v = d.Median(scenario, static_cast<int>(stack), f);
    char cell[32];
    if (std::isnan(v)) {
      std::snprintf(cell, sizeof cell, "-");
    } else {
      std::snprintf(cell, sizeof cell, format, v);
    }
    std::printf(" %12s", cell);
  }
  std::printf("\n");
}

double DeliveredPercent(const Metrics& m) { return 100.0 * Get(m, "host_received") / Get(m, "sent"); }
double DeliveredPerS(const Metrics& m) {
  return Get(m, "host_received") / (Get(m, "client_wall_us") / 1e6);
}
double HostUsPerMsg(const Metrics& m) { return Get(m, "host_cpu_us") / Get(m, "host_received"); }
double ClientUsPerMsg(const Metrics& m) { return Get(m, "client_cpu_us") / Get(m, "sent"); }
double HostCorePercent(const Metrics& m) { return 100.0 * Get(m, "host_cpu_us") / Get(m, "host_wall_us"); }
double ClientCorePercent(const Metrics& m) {
  return 100.0 * Get(m, "client_cpu_us") / Get(m, "client_wall_us");
}
double OneWayP50(const Metrics& m) { return Get(m, "p50_ms"); }
double OneWayP99(const Metrics& m) { return Get(m, "p99_ms"); }
double RttP50(const Metrics& m) { return Get(m, "rtt_p50_ms"); }
double RttP99(const Metrics& m) { return Get(m, "rtt_p99_ms"); }
double EchoPercent(const Metrics& m) { return 100.0 * Get(m, "echoes") / Get(m, "sent"); }
double Sent(const Metrics& m) { return Get(m, "sent"); }
double Delivered(const Metrics& m) { return Get(m, "host_received"); }
double HostDropsPerS(const Metrics& m) { return Get(m, "host_socket_drops") / (Get(m, "host_wall_us") / 1e6); }
double FloodPerS(const Metrics& m) { return Get(m, "flood_per_s"); }
// Datagrams: the namespace's counters over the client's window (sent) and
// over the host's (received), and ENet's own count over the same windows.
double DatagramsPerSent(const Metrics& m) { return Get(m, "client_out_datagrams") / Get(m, "sent"); }
double OwnDatagramsPerSent(const Metrics& m) { return Get(m, "client_own_sent") / Get(m, "sent"); }
double DatagramsPerReceived(const Metrics& m) {
  return Get(m, "host_in_datagrams") / Get(m, "host_received");
}
double OwnDatagramsPerReceived(const Metrics& m) {
  return Get(m, "host_own_received") / Get(m, "host_received");
}
double HostUsPerDatagram(const Metrics& m) { return Get(m, "host_cpu_us") / Get(m, "host_in_datagrams"); }
double ClientUsPerDatagram(const Metrics& m) {
  return Get(m, "client_cpu_us") / Get(m, "client_out_datagrams");
}

// The table's rows for each kind of scenario.
struct RowSpec {
  Mode mode;
  const char* label;
  const char* format;
  double (*value)(const Metrics&);
};

const RowSpec kRows[] = {
    {Mode::kStream, "one-way p50 ms", "%.3f", OneWayP50},
    {Mode::kStream, "one-way p99 ms", "%.3f", OneWayP99},
    {Mode::kStream, "delivered /s", "%.0f", DeliveredPerS},
    {Mode::kStream, "delivered % of sent", "%.2f", DeliveredPercent},
    {Mode::kStream, "host CPU us per message received", "%.2f", HostUsPerMsg},
    {Mode::kStream, "client CPU us per message sent", "%.2f", ClientUsPerMsg},
    {Mode::kStream, "datagrams per message sent", "%.3f", DatagramsPerSent},
    {Mode::kStream, "  the stack's own count", "%.3f", OwnDatagramsPerSent},
    {Mode::kStream, "datagrams per message received", "%.3f", DatagramsPerReceived},
    {Mode::kStream, "  the stack's own count", "%.3f", OwnDatagramsPerReceived},
    {Mode::kStream, "host CPU us per datagram received", "%.2f", HostUsPerDatagram},
    {Mode::kStream, "client CPU us per datagram sent", "%.2f", ClientUsPerDatagram},
    {Mode::kEcho, "one-way p50 ms", "%.3f", OneWayP50},
    {Mode::kEcho, "round trip p50 ms", "%.3f", RttP50},
    {Mode::kEcho, "round trip p99 ms", "%.3f", RttP99},
    {Mode::kEcho, "echoes % of sent", "%.1f", EchoPercent},
    {Mode::kIdle, "host % of a core", "%.2f", HostCorePercent},
    {Mode::kIdle, "client % of a core", "%.2f", ClientCorePercent},
    {Mode::kSwarm, "delivered % of sent", "%.2f", DeliveredPercent},
    {Mode::kSwarm, "host % of a core", "%.1f", HostCorePercent},
    {Mode::kSwarm, "host CPU us per message received", "%.2f", HostUsPerMsg},
    {Mode::kSwarm, "datagrams per message received", "%.3f", DatagramsPerReceived},
    {Mode::kSwarm, "host CPU us per datagram received", "%.2f", HostUsPerDatagram},
};

const RowSpec kLossRows[] = {
    {Mode::kSwarm, "delivered % of sent", "%.2f", DeliveredPercent},
    {Mode::kSwarm, "messages sent", "%.0f", Sent},
    {Mode::kSwarm, "messages delivered", "%.0f", Delivered},
    {Mode::kSwarm, "host socket drops /s", "%.0f", HostDropsPerS},
    {Mode::kSwarm, "host % of a core", "%.1f", HostCorePercent},
    {Mode::kEcho, "garbage datagrams /s sent", "%.0f", FloodPerS},
    {Mode::kEcho, "host socket drops /s", "%.0f", HostDropsPerS},
    {Mode::kEcho, "host % of a core", "%.1f", HostCorePercent},
    {Mode::kEcho, "echoes % of sent", "%.2f", EchoPercent},
    {Mode::kEcho, "round trip p50 ms", "%.3f", RttP50},
    {Mode::kEcho, "round trip p99 ms", "%.3f", RttP99},
};

// One table: its scenarios, the stacks measured and the rows printed.
struct ScenarioSet {
  std::span<const Scenario> scenarios;
  std::span<const Stack> stacks;
  std::span<const RowSpec> rows;
  const char* notes;
};

const Stack kEveryStack[] = {Stack::kTarn, Stack::kEnet, Stack::kUdp, Stack::kUdpBatched, Stack::kUdpBatchedSlept};
const Stack kLossStacks[] = {Stack::kTarn, Stack::kEnet};
const Stack kProofStacks[] = {Stack::kTarnWire, Stack::kTarnWireProven};
static_assert(std::size(kEveryStack) + std::size(kProofStacks) == kStackCount);

const ScenarioSet kPeers = {
    kScenarios, kEveryStack, kRows,
    "UDP batched: plain sockets, a period's messages in one sendmmsg(), a recvmmsg() drain.\n"
    "  (slept) sleeps the period, then drains: no datagram wakes anyone; the floor of one message\n"
    "  per datagram. (ppoll) waits in ppoll() like UDP: the first datagram of a burst wakes the\n"
    "  receiver, as it must where a message is to be handled when it comes.\n"
    "Datagrams: the namespace's UDP counters over each side's window, both ways; \"the stack's own\n"
    "count\" is ENet's totalSentPackets / totalReceivedPackets over the same windows.\n"};
const ScenarioSet kLoss = {
    kLossScenarios, kLossStacks, kLossRows,
    "Host socket drops: datagrams dropped at the sockets of the host's receive port, full when they\n"
    "  came (/proc/net/udp), over the host's window. (l): the swarm's messages are echoed, so the\n"
    "  host's sending fills its uplink; delivered counts the client messages its application got.\n"
    "  (m), (m2): random datagrams from plain UDP sockets; the rate is the one achieved.\n"};
const ScenarioSet kProof = {
    kScenarios, kProofStacks, kRows,
    "tarn (plain) and (proven): the same tarn host, its clients the tests' wire-level peers on\n"
    "  127.0.x.y; (plain) ones speak only the original wire, (proven) ones say hello and send every\n"
    "  frame keyed, so that the host holds a key per client and checks each frame under it.\n"};

void PrintTable(Driver& d, uint32_t rounds, const ScenarioSet& set) {
  std::printf("\nMedians of %u rounds, loopback, one run (stacks alternated within each round)\n", rounds);
  std::printf("  %-40s", "");
  for (Stack stack : set.stacks) std::printf(" %12s", kStackNames[static_cast<int>(stack)].column);
  std::printf("\n  %-40s", "");
  for (Stack stack : set.stacks) std::printf(" %12s", kStackNames[static_cast<int>(stack)].wait);
  std::printf("\n");
  for (const Scenario& s : set.scenarios) {
    if (d.results.count(s.id) == 0) continue;
    std::printf("%s\n", s.title);
    for (const RowSpec& r : set.rows) {
      if (r.mode == s.mode) Row(d, s.id, set.stacks, r.label, r.format, r.value);
    }
  }
  std::printf("%s", set.notes);
}

// The scenario ids of --only: a letter and the digits after it ("abd2").
std::vector<std::string> ScenarioIds(const std::string& only) {
  std::vector<std::string> ids;
  for (char c : only) {
    if (c >= '0' && c <= '9' && !ids.empty()) {
      ids.back() += c;
    } else {
      ids.emplace_back(1, c);
    }
  }
  return ids;
}

int RunDriver(const char* argv0, uint32_t rounds, const std::string& only, const ScenarioSet& set) {
  Driver d;
  d.self = tarn::tool::SelfPath(argv0);
  char scratch[] = "/tmp/tarn_peers_XXXXXX";
  if (mkdtemp(scratch) == nullptr) return 1;
  d.scratch = scratch;
  if (!tarn::test::TestPeer::DistinctLoopbackAddresses()) {
    std::fprintf(stderr, "loopback addresses 127.0.0.X are not distinct here; (g) needs them\n");
  }
  const std::vector<std::string> ids = ScenarioIds(only);
  const auto begin = Clock::now();
  for (uint32_t round = 0; round < rounds; ++round) {
    uint32_t turn = round;
    for (const Scenario& s : set.scenarios) {
      if (!ids.empty() && std::find(ids.begin(), ids.end(), s.id) == ids.end()) continue;
      std::fprintf(stderr, "round %u/%u %s\n", round + 1, rounds, s.title);
      // Each scenario starts with another stack than the one before.
      for (size_t k = 0; k < set.stacks.size(); ++k) {
        d.Measure(set.stacks[(turn + k) % set.stacks.size()], s, round);
      }
      ++turn;
    }
  }
  PrintTable(d, rounds, set);
  std::printf("(%.0f s; raw outputs in %s)\n",
              std::chrono::duration<double>(Clock::now() - begin).count(), scratch);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A swarm of thousands holds a socket per member (ENet's host a peer each).
  tarn::bench::RaiseOpenFileLimit();
  if (argc == 7 && std::strcmp(argv[1], "--role") == 0) {
    const auto stack = static_cast<Stack>(std::atoi(argv[3]));
    const Scenario* s = FindScenario(argv[4]);
    const Ports ports{static_cast<uint16_t>(std::atoi(argv[5])), static_cast<uint16_t>(std::atoi(argv[6]))};
    if (s == nullptr) return 1;
    int result = 1;
    if (std::strcmp(argv[2], "host") == 0) result = RunHost(stack, *s, ports);
    if (std::strcmp(argv[2], "client") == 0) result = RunClient(stack, *s, ports);
    if (std::strcmp(argv[2], "swarm") == 0) result = RunSwarm(stack, *s, ports);
    std::fflush(stdout);
    return result;
  }
  uint32_t rounds = 3;
  std::string only;
  const ScenarioSet* set = &kPeers;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--loss") == 0) {
      set = &kLoss;
    } else if (std::strcmp(argv[i], "--proof") == 0) {
      set = &kProof;
      if (only.empty()) only = "abg";
    } else if (i + 1 < argc && std::strcmp(argv[i], "--rounds") == 0) {
      rounds = static_cast<uint32_t>(std::atoi(argv[++i]));
    } else if (i + 1 < argc && std::strcmp(argv[i], "--only") == 0) {
      only = argv[++i];
    }
  }
  return RunDriver(argv[0], rounds < 1 ? 1 : rounds, only, *set);
}
