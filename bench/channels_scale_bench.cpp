// tarn channels at a host's scale, and one peer that loses everything.
//
// (peers) This program hosts a session through libtarn and libtarn_channels,
// by their public headers only, and starts itself again as the clients'
// process (--clients): a wire-level tarn client per member, each on its own
// loopback address 127.1.x.y at the host's destination port (the host keys
// clients by address), each speaking channels through the engine's own code
// (tarnch::Peer) inside tarn data messages. Two processes, so that the host's
// heap holds the host's state alone. Every member joins and sends one
// reliable-ordered message, the host answers each through tarnch_Send, the
// members acknowledge, and every peer goes idle; then the members leave,
// and the destruction notice of each one's player ends its channel state.
// The host's heap (glibc's bytes in use, every arena) is read once the
// channels are open and every player joined, and again when every peer is
// idle: the growth is what the idle peers' channel state costs. What the
// channels still hold after the departures, beyond what they held when
// opened, is what the notices left behind.
//
// The two processes keep in step through one-byte plain tarn messages (no
// channel header), which the host sends with tarn_SendToClient to its first
// player and the clients' process looks for on every member: 'G' go (send
// your message), 'R' take the answers (until then the answers wait unread,
// so that every host peer has its answer in flight while the host's update
// is timed), 'B' leave.
//
// (loss) One tarnch::Peer on a simulated clock for 10 minutes through a link
// that loses every packet, sent 100-byte reliable-ordered messages at 200/s
// and one of 64 KiB each second: how far its heap grows, when its sends
// report the full queue, and what its resends cost the link.
//
//   bench_channels_scale [--peers N] [--only peers|loss]
// scripts/bench.sh channels-scale runs it in a network namespace of its own.
// glibc's per-thread cache of freed blocks counts as in use; bench.sh turns it
// off (GLIBC_TUNABLES=glibc.malloc.tcache_count=0) so that the readings hold
// only live blocks.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "peer.h"
#include "platform/byte_order.h"
#include "platform/process.h"
#include "protocol/message_build.h"
#include "protocol/message_catalogue.h"
#include "support/test_peer.h"
#include "tarn/channels.h"
#include "tarn/tarn.h"
#include "wire_client.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const uint8_t kApp[16] = {0x5C, 0xA1, 0xE0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
constexpr uint32_t kDefaultPeers = 4000;
constexpr uint32_t kMessageBytes = 100;
constexpr uint8_t kChannel = 0;
constexpr uint8_t kGo = 'G';
constexpr uint8_t kTakeAnswers = 'R';
constexpr uint8_t kLeave = 'B';
// Plain messages that the members and the host send each other before the
// readings, longer than any channel packet of the run, in rounds of one per
// member until at least twice the 4,096 messages that one of tarn's rings
// holds have passed; see RunPeers.
constexpr uint32_t kWarmBytes = 160;
uint32_t WarmRounds(uint32_t members) { return std::max<uint32_t>(2, (2 * 4096 + members - 1) / members); }

uint32_t NowMs() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The bytes in use on the heap, every arena.
int64_t HeapInUse() { return static_cast<int64_t>(mallinfo2().uordblks); }

void Row(const std::string& label, const std::string& value, const char* target = "") {
  std::printf("%-52s %14s  %s\n", label.c_str(), value.c_str(), target);
}
std::string Number(double v, int decimals = 0) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// 4000 as 4,000.
std::string Thousands(uint32_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Member i's message, and the host's answer to it: every byte inverted.
Bytes Question(uint32_t i) {
  Bytes m(kMessageBytes, static_cast<uint8_t>(i * 7));
  tarn::StoreU32(m.data(), i);
  return m;
}
Bytes Answer(const uint8_t* question, uint32_t size) {
  Bytes m(question, question + size);
  for (uint8_t& b : m) b = static_cast<uint8_t>(~b);
  return m;
}

// Member i binds 127.1.x.y, x = i / 250, y = 2 + i % 250. Network byte order.
uint32_t MemberAddress(uint32_t i) {
  const uint32_t host = 0x7F010000u | (i / 250) << 8 | (2 + i % 250);
  uint8_t bytes[4] = {static_cast<uint8_t>(host >> 24), static_cast<uint8_t>(host >> 16),
                      static_cast<uint8_t>(host >> 8), static_cast<uint8_t>(host)};
  uint32_t address = 0;
  std::memcpy(&address, bytes, 4);
  return address;
}

// ---- The clients' process --------------------------------------------------

// One wire-level client: its socket, and its channel state, whose packets go
// to the host as the payloads of tarn data messages.
class Member final : public tarnch::Transport {
  tarn::test::TestPeer socket_;
  uint16_t hostPort_;

 public:
  Member(uint32_t address, uint16_t port, uint16_t hostPort)
      : socket_(tarn::test::TestPeer::At{address}, port), hostPort_(hostPort) {}

  bool IsOpen() const { return socket_.IsOpen(); }
  void SendBody(const Bytes& body) { socket_.Send(body, hostPort_); }
  std::optional<tarn::test::PeerFrame> Take() { return socket_.ReceiveWaiting(); }

  void SendPacket(std::span<const uint8_t> packet) override {
    Bytes m(packet.size() + tarn::kDataOverhead);
    m.resize(tarn::BuildData(m.data(), static_cast<uint32_t>(m.size()), packet.data(),
                             static_cast<uint32_t>(packet.size())));
    socket_.Send(m, hostPort_);
  }

  tarnch::Peer peer{*this, tarnch::PeerConfig{}};
  std::vector<Bytes> held;  // channel packets that wait for 'R'
  bool answered = false;
};

using Members = std::vector<std::unique_ptr<Member>>;

// Sends request from every member of a group that the host's receive buffer
// holds whole, and again every 500 ms to those not answered with a message of
// answerType, for at most 5 s a group.
bool AskInGroups(Members& members, const Bytes& request, uint16_t answerType) {
  constexpr size_t kGroup = 50;
  for (size_t first = 0; first < members.size(); first += kGroup) {
    const size_t last = std::min(members.size(), first + kGroup);
    std::vector<bool> done(last - first, false);
    size_t left = last - first;
    const auto start = Clock::now();
    auto lastAsked = start - std::chrono::seconds(1);
    while (left > 0) {
      if (MsSince(start) > 5000) {
        std::fprintf(stderr, "%zu members of %zu got no answer of type %x\n", left, first, answerType);
        return false;
      }
      if (MsSince(lastAsked) >= 500) {
        for (size_t i = first; i < last; ++i) {
          if (!done[i - first]) members[i]->SendBody(request);
        }
        lastAsked = Clock::now();
      }
      for (size_t i = first; i < last; ++i) {
        while (auto f = members[i]->Take()) {
          if (f->intact && f->body.size() >= 4 && tarn::LoadU16(f->body.data()) == answerType &&
              !done[i - first]) {
            done[i - first] = true;
            --left;
          }
        }
      }
      SleepMs(1);
    }
  }
  return true;
}

bool JoinAll(Members& members) {
  const tarn::bench::JoinRequests requests = tarn::bench::MakeJoinRequests(kApp, "member");
  return AskInGroups(members, requests.join, tarn::MSG_JOIN_REPLY) &&
         AskInGroups(members, requests.createPlayer, tarn::MSG_CREATE_PLAYER_REPLY);
}

// Takes what waits on every member: a one-byte data payload is the host's
// control, returned; channel packets go to the member's peer, or wait in
// held while hold is set.
uint8_t Sweep(Members& members, bool hold) {
  uint8_t control = 0;
  const uint32_t now = NowMs();
  for (auto& m : members) {
    while (auto f = m->Take()) {
      const Bytes& body = f->body;
      if (!f->intact || body.size() < tarn::kDataOverhead || tarn::LoadU16(body.data()) != tarn::MSG_DATA) {
        continue;
      }
      // The payload lies between the header and the zero field that ends
      // the message.
      const size_t length = std::min<size_t>(tarn::LoadU16(body.data() + 2), body.size());
      if (length < tarn::kDataOverhead) continue;
      const size_t end = length - (tarn::kDataOverhead - tarn::kDataPayloadOffset);
      Bytes payload(body.begin() + tarn::kDataPayloadOffset, body.begin() + static_cast<std::ptrdiff_t>(end));
      if (payload.size() == 1) {
        control = payload[0];
      } else if (payload.size() == kWarmBytes) {
        continue;
      } else if (hold) {
        m->held.push_back(std::move(payload));
      } else {
        m->peer.OnPacket(payload, now);
      }
    }
  }
  return control;
}

void DriveAll(Members& members) {
  const uint32_t now = NowMs();
  for (auto& m : members) m->peer.Drive(now);
}

// Sweeps (holding channel packets when hold is set) and drives every member
// every millisecond until the control comes, for at most timeoutMs.
bool AwaitControl(Members& members, uint8_t control, bool hold, uint32_t timeoutMs) {
  const auto start = Clock::now();
  while (MsSince(start) < timeoutMs) {
    if (Sweep(members, hold) == control) return true;
    DriveAll(members);
    SleepMs(1);
  }
  std::fprintf(stderr, "no '%c' from the host\n", control);
  return false;
}

uint32_t CountAnswers(Members& members) {
  uint32_t answered = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    Member& m = *members[i];
    while (m.peer.HasDelivery()) {
      const tarnch::Delivery d = m.peer.PopDelivery();
      const Bytes q = Question(static_cast<uint32_t>(i));
      if (!d.plain && d.kind == tarnch::Kind::ReliableOrdered && d.data == Answer(q.data(), kMessageBytes)) {
        m.answered = true;
      }
    }
    answered += m.answered ? 1 : 0;
  }
  return answered;
}

int RunClients(uint16_t hostPort, uint16_t port, uint32_t count) {
  Members members;
  for (uint32_t i = 0; i < count; ++i) {
    members.push_back(std::make_unique<Member>(MemberAddress(i), port, hostPort));
    if (!members.back()->IsOpen()) {
      std::fprintf(stderr, "member %u cannot bind its address\n", i);
      return 2;
    }
  }
  if (!JoinAll(members)) return 2;
  const Bytes warm(kWarmBytes, 0);
  for (uint32_t round = 0; round < WarmRounds(count); ++round) {
    for (uint32_t i = 0; i < count; ++i) {
      members[i]->SendPacket(warm);
      if (i % 50 == 49) SleepMs(1);
    }
  }
  if (!AwaitControl(members, kGo, true, 30000)) return 2;
  // In groups the host's receive buffer holds whole.
  for (uint32_t i = 0; i < count; ++i) {
    const Bytes q = Question(i);
    const uint32_t now = NowMs();
    members[i]->peer.Send(kChannel, tarnch::Kind::ReliableOrdered, q, now);
    members[i]->peer.Drive(now);
    if (i % 50 == 49) {
      Sweep(members, true);
      SleepMs(1);
    }
  }
  if (!AwaitControl(members, kTakeAnswers, true, 30000)) return 2;
  const uint32_t now = NowMs();
  for (auto& m : members) {
    for (const Bytes& p : m->held) m->peer.OnPacket(p, now);
    m->held.clear();
  }
  if (!AwaitControl(members, kLeave, false, 30000)) return 2;
  std::printf("answered=%u\n", CountAnswers(members));
  std::fflush(stdout);
  Bytes leave(tarn::kLeaveSessionLength);
  leave.resize(tarn::BuildLeaveSession(leave.data(), static_cast<uint32_t>(leave.size())));
  return AskInGroups(members, leave, tarn::MSG_LEAVE_SESSION_REPLY) ? 0 : 2;
}

// ---- The host ----------------------------------------------------------------

struct HostCounts {
  std::vector<PlayerId> players;  // as created
  uint32_t destroyed = 0;
  uint32_t warm = 0;              // the members' plain messages
  uint32_t heard = 0;             // the members' channel messages
  uint32_t refused = 0;           // answers tarnch_Send did not take
};

void CountNotice(HostCounts& counts, const uint8_t* notice, uint32_t size) {
  if (size < 8) return;
  const uint16_t type = tarn::LoadU16(notice);
  if (type == TARN_MSG_PLAYER_CREATED) counts.players.push_back(tarn::LoadU32(notice + 4));
  if (type == TARN_MSG_PLAYER_DESTROYED) ++counts.destroyed;
}

std::vector<uint8_t>& ReceiveBuffer() {
  static std::vector<uint8_t> buffer(TARNCH_MAX_RELIABLE_MESSAGE);
  return buffer;
}

// One pass of the host application before the channels open: tarn's own
// messages.
void ServeTarn(HostCounts& counts) {
  uint8_t* buffer = ReceiveBuffer().data();
  uint32_t size = 0;
  uint32_t tag = 0;
  while (tarn_GetMessage(buffer, &size, &tag) == TARN_OK) {
    if (tag == 0) CountNotice(counts, buffer, size);
    else ++counts.warm;
  }
}

// One pass with the channels open: the update, everything received, each
// member's message answered, and the update that sends the answers.
void Serve(HostCounts& counts) {
  std::vector<uint8_t>& buffer = ReceiveBuffer();
  tarnch_Update();
  TarnchReceived got{};
  bool answered = false;
  while (tarnch_Receive(buffer.data(), static_cast<uint32_t>(buffer.size()), &got) == TARNCH_OK) {
    if (got.what == TARNCH_RECEIVED_NOTICE) CountNotice(counts, buffer.data(), got.size);
    if (got.what != TARNCH_RECEIVED_MESSAGE) continue;
    ++counts.heard;
    const Bytes a = Answer(buffer.data(), got.size);
    if (tarnch_Send(got.peer, got.channel, TARNCH_RELIABLE_ORDERED, a.data(),
                    static_cast<uint32_t>(a.size())) != TARNCH_OK) {
      ++counts.refused;
    }
    answered = true;
  }
  if (answered) tarnch_Update();
}

// Serves until done says so, for at most timeoutMs; false on the time-out.
template <typename Done>
bool ServeUntil(void (*serve)(HostCounts&), HostCounts& counts, uint32_t timeoutMs, Done done) {
  const auto start = Clock::now();
  while (!done()) {
    if (MsSince(start) > timeoutMs) return false;
    serve(counts);
    tarn_WaitForMessage(1);
  }
  return true;
}

// Every message that was on its way taken: the heap's readings compare.
void Settle(void (*serve)(HostCounts&), HostCounts& counts) {
  serve(counts);
  SleepMs(50);
  serve(counts);
}

// Messages in flight over every peer, and the peers known.
struct Flight {
  uint32_t peers = 0;
  uint64_t messages = 0;
};
Flight InFlight(const std::vector<PlayerId>& players) {
  Flight f;
  for (PlayerId id : players) {
    TarnchStats s{};
    s.size = sizeof s;
    if (tarnch_GetStats(id, &s) != TARNCH_OK) continue;
    ++f.peers;
    f.messages += s.messagesInFlight;
  }
  return f;
}

// The mean of tarnch_Update, microseconds, over up to 200 calls within 250 ms.
double TimeUpdate() {
  const auto start = Clock::now();
  int calls = 0;
  while (calls < 200 && MsSince(start) < 250) {
    tarnch_Update();
    ++calls;
  }
  return MsSince(start) * 1000.0 / calls;
}

void SendControl(PlayerId to, uint8_t control) { tarn_SendToClient(&control, 1, to); }

// A port that the system finds free at address (every local address for
// kAnyAddress), 0 when none: the host's receive port, and the port at which
// every member binds its own address.
uint16_t FreePort(uint32_t address) {
  tarn::test::TestPeer probe(tarn::test::TestPeer::At{address}, 0);
  return probe.IsOpen() ? probe.Port() : 0;
}

bool HostSession(uint32_t count, uint16_t hostPort, uint16_t memberPort) {
  if (tarn_Init() != TARN_OK || tarn_SetPorts(hostPort, memberPort) != TARN_OK ||
      tarn_InitTCPIP(nullptr) != TARN_OK) {
    return false;
  }
  SessionDesc desc{};
  desc.size = TARN_SESSION_DESC_SIZE;
  desc.maxPlayers = count + 16;
  std::memcpy(desc.applicationGuid, kApp, 16);
  return tarn_HostSession(&desc) == TARN_OK;
}

struct PeersFigures {
  bool ok = false;
  int64_t heapPerIdlePeer = 0, heapLeft = 0;
  uint32_t players = 0, heard = 0, refused = 0, inFlight = 0, answered = 0, settled = 0;
  double updateIdleUs = 0, updateActiveUs = 0;
};

// What the clients' process wrote: its count of answers.
uint32_t AnswersReported(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  uint32_t answered = 0;
  while (std::getline(in, line)) {
    if (line.rfind("answered=", 0) == 0) {
      answered = static_cast<uint32_t>(std::strtoul(line.c_str() + 9, nullptr, 10));
    } else {
      std::fprintf(stderr, "clients: %s\n", line.c_str());
    }
  }
  return answered;
}

PeersFigures RunPeers(const char* argv0, uint32_t count) {
  PeersFigures f;
  const uint16_t hostPort = FreePort(tarn::kAnyAddress);
  const uint16_t memberPort = FreePort(MemberAddress(0));
  if (hostPort == 0 || memberPort == 0 || !HostSession(count, hostPort, memberPort)) {
    std::fprintf(stderr, "cannot host a session\n");
    return f;
  }
  const std::string output = (std::filesystem::temp_directory_path() /
                              ("tarn-channels-scale-" + std::to_string(getpid()) + ".txt"))
                                 .string();
  tarn::tool::ChildProcess child;
  if (!tarn::tool::SpawnProcess({tarn::tool::SelfPath(argv0), "--clients", std::to_string(hostPort),
                                 std::to_string(memberPort), std::to_string(count)},
                                output, &child)) {
    std::fprintf(stderr, "cannot start the clients' process\n");
    return f;
  }
  HostCounts counts;
  bool ok = ServeUntil(ServeTarn, counts, 60000, [&] { return counts.players.size() >= count; });
  f.players = static_cast<uint32_t>(counts.players.size());
  // The members' warm-up and the host's: tarn's message rings keep a
  // buffer in each slot that a message used, so that messages of every size
  // to come first pass through every slot, both ways, before the readings.
  ServeUntil(ServeTarn, counts, 10000, [&] { return counts.warm >= WarmRounds(count) * count; });
  const Bytes warm(kWarmBytes, 0);
  for (uint32_t round = 0; round < WarmRounds(count); ++round) {
    for (PlayerId id : counts.players) tarn_SendToClient(warm.data(), kWarmBytes, id);
    SleepMs(20);
  }
  Settle(ServeTarn, counts);
  const int64_t heapJoined = HeapInUse();
  if (tarnch_Open(TARNCH_ROLE_HOST) != TARNCH_OK) ok = false;
  const int64_t heapOpen = HeapInUse();

  if (ok) {
    SendControl(counts.players.front(), kGo);
    ok = ServeUntil(Serve, counts, 30000, [&] { return counts.heard >= count; });
    f.inFlight = static_cast<uint32_t>(InFlight(counts.players).messages);
    f.updateActiveUs = TimeUpdate();
  }
  if (ok) {
    SendControl(counts.players.front(), kTakeAnswers);
    uint32_t due = 0;
    ok = ServeUntil(Serve, counts, 30000, [&] {
      const Flight flight = InFlight(counts.players);
      f.settled = flight.peers;
      return flight.messages == 0 && tarnch_GetTimeUntilDue(&due) == TARNCH_OK && due == TARNCH_NOTHING_DUE;
    });
    Settle(Serve, counts);
    f.heapPerIdlePeer = (HeapInUse() - heapOpen) / std::max<int64_t>(1, f.settled);
    f.updateIdleUs = TimeUpdate();
  }
  f.heard = counts.heard;
  f.refused = counts.refused;
  // The members leave: the host destroys their players, and each
  // destruction notice ends a channel state. What the channels hold then
  // beyond what they held when opened is what the notices left.
  if (!counts.players.empty()) SendControl(counts.players.front(), kLeave);
  const bool left =
      ServeUntil(Serve, counts, 30000, [&] { return counts.destroyed >= counts.players.size(); });
  Settle(Serve, counts);
  const int64_t heapDeparted = HeapInUse();
  tarnch_Close();
  f.heapLeft = (heapDeparted - HeapInUse()) - (heapOpen - heapJoined);
  int exitCode = -1;
  if (!tarn::tool::WaitProcess(child, 15000, &exitCode)) tarn::tool::KillProcess(child);
  f.answered = AnswersReported(output);
  std::filesystem::remove(output);
  if (exitCode != 0) std::fprintf(stderr, "the clients' process ended with %d\n", exitCode);
  tarn_Close();
  f.ok = ok && left && exitCode == 0;
  return f;
}

void PrintPeers(const PeersFigures& f, uint32_t count) {
  std::printf("(peers) %s clients of one host, each a reliable-ordered message and its answer\n",
              Thousands(count).c_str());
  Row("peers", Number(f.players));
  Row("peers heard", Number(f.heard));
  Row("peers with the answer in flight", Number(f.inFlight));
  Row("peers answered", Number(f.answered), f.answered == count ? "all" : "NOT ALL");
  Row("peers idle, everything acknowledged", Number(f.settled));
  Row("answers refused by tarnch_Send", Number(f.refused));
  Row("heap bytes per idle peer", Number(static_cast<double>(f.heapPerIdlePeer)),
      f.heapPerIdlePeer <= 4096 ? "<= 4096" : "<= 4096 MISSED");
  Row("of which the engine's peer object itself", Number(static_cast<double>(sizeof(tarnch::Peer))));
  const std::string peers = Thousands(count);
  Row("tarnch_Update us with " + peers + " idle peers", Number(f.updateIdleUs, 1));
  Row("tarnch_Update us with " + peers + " active peers", Number(f.updateActiveUs, 1),
      "(each an answer in flight)");
  Row("heap bytes left after the players' destruction", Number(static_cast<double>(f.heapLeft)), "~0");
  if (!f.ok) Row("run", "FAILED");
}

// ---- 100% loss -------------------------------------------------------------

class Blackhole final : public tarnch::Transport {
 public:
  void SendPacket(std::span<const uint8_t> packet) override {
    ++packets;
    bytes += packet.size();
  }
  uint64_t packets = 0;
  uint64_t bytes = 0;
};

void RunLoss() {
  constexpr uint32_t kTickMs = 5;  // 200 small messages a second
  constexpr uint32_t kMinuteMs = 60 * 1000;
  constexpr uint32_t kRunMs = 10 * kMinuteMs;
  constexpr uint32_t kStart = 0xFFFF0000u;  // the clock wraps during the run
  const Bytes small(kMessageBytes, 0x11);
  const Bytes large(64 * 1024, 0x22);
  struct Stream {
    const Bytes* message;
    uint8_t channel;
    uint64_t sends = 0, full = 0;
    int64_t firstFullMs = -1;
  } streams[2] = {{&small, 0}, {&large, 1}};
  const int64_t heapStart = HeapInUse();
  int64_t peakFirstMinute = 0, peakAfter = 0, atEnd = 0;
  uint64_t packetsAtNine = 0, bytesAtNine = 0;
  Blackhole hole;
  {
    auto peer = std::make_unique<tarnch::Peer>(hole, tarnch::PeerConfig{});
    for (uint32_t t = 0; t < kRunMs; t += kTickMs) {
      const uint32_t now = kStart + t;
      for (Stream& s : streams) {
        if (s.message == &large && t % 1000 != 0) continue;
        ++s.sends;
        const auto r = peer->Send(s.channel, tarnch::Kind::ReliableOrdered, *s.message, now);
        if (r == tarnch::SendResult::QueueFull) {
          ++s.full;
          if (s.firstFullMs < 0) s.firstFullMs = t;
        }
      }
      peer->Drive(now);
      int64_t& peak = t < kMinuteMs ? peakFirstMinute : peakAfter;
      peak = std::max(peak, HeapInUse() - heapStart);
      if (t == 9 * kMinuteMs) {
        packetsAtNine = hole.packets;
        bytesAtNine = hole.bytes;
      }
    }
    atEnd = HeapInUse() - heapStart;
  }
  const int64_t afterEnd = HeapInUse() - heapStart;
  std::printf("(loss) one peer, 10 simulated minutes of 100%% loss: 100 B reliable-ordered at 200/s,"
              " 64 KiB each second\n");
  Row("heap bytes above the start, peak in the first minute", Number(static_cast<double>(peakFirstMinute)));
  Row("heap bytes above the start, peak after it", Number(static_cast<double>(peakAfter)),
      peakAfter <= peakFirstMinute + peakFirstMinute / 20 ? "bounded" : "GROWING");
  Row("heap bytes above the start, at 10 min", Number(static_cast<double>(atEnd)));
  for (const Stream& s : streams) {
    const std::string what = s.message == &small ? "100 B" : "64 KiB";
    Row("first QueueFull of the " + what + " messages after s",
        s.firstFullMs < 0 ? "never" : Number(static_cast<double>(s.firstFullMs) / 1000.0, 2),
        s.firstFullMs < 0 ? "QueueFull MISSED" : "QueueFull reported");
    Row("sends of the " + what + " messages refused %",
        Number(100.0 * static_cast<double>(s.full) / static_cast<double>(s.sends), 2));
  }
  Row("packets sent into the loss", Number(static_cast<double>(hole.packets)));
  Row("packets per second in the last minute",
      Number(static_cast<double>(hole.packets - packetsAtNine) / 60.0, 1));
  Row("bytes per second in the last minute", Number(static_cast<double>(hole.bytes - bytesAtNine) / 60.0));
  Row("heap bytes left after the peer's end", Number(static_cast<double>(afterEnd)), "~0");
}

}  // namespace

int main(int argc, char** argv) {
  tarn::bench::RaiseOpenFileLimit();
  if (argc == 5 && std::strcmp(argv[1], "--clients") == 0) {
    return RunClients(static_cast<uint16_t>(std::atoi(argv[2])), static_cast<uint16_t>(std::atoi(argv[3])),
                      static_cast<uint32_t>(std::atoi(argv[4])));
  }
  uint32_t count = kDefaultPeers;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--peers") == 0) count = static_cast<uint32_t>(std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    else {
      std::fprintf(stderr, "usage: %s [--peers N] [--only peers|loss]\n", argv[0]);
      return 2;
    }
  }
  int status = 0;
  if (only.empty() || only == "peers") {
    const PeersFigures f = RunPeers(argv[0], count);
    PrintPeers(f, count);
    if (!f.ok) status = 1;
  }
  if (only.empty() || only == "loss") RunLoss();
  return status;
}
