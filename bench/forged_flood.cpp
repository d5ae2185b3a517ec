// A forger for the swarm-under-flood benchmark (bench/flood_bench.sh): from a
// raw socket, MSG_ENUM_SESSIONS and wrong-password MSG_JOIN_REQUEST in turn,
// each in a plain frame, each from the next of N forged source addresses,
// at R datagrams a second for T seconds, to a host's receive port. Needs
// root. Ends by itself; prints how many it sent.
//
//   bench_forged_flood --to A.B.C.D --port P --rate R --seconds T
//                      --sources N --first A.B.C.D --app GUIDHEX32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "protocol/message_build.h"
#include "protocol/message_catalogue.h"
#include "support/test_peer.h"

namespace {

struct Settings {
  in_addr to{};
  uint16_t port = 0;
  uint32_t rate = 20000;
  uint32_t seconds = 10;
  uint32_t sources = 5000;
  uint32_t first = 0;  // host byte order
  uint8_t app[16] = {};
};

bool ParseGuid(const char* text, uint8_t out[16]) {
  if (std::strlen(text) != 32) return false;
  for (int i = 0; i < 16; ++i) {
    char pair[3] = {text[2 * i], text[2 * i + 1], 0};
    char* end = nullptr;
    out[i] = static_cast<uint8_t>(std::strtoul(pair, &end, 16));
    if (*end != 0) return false;
  }
  return true;
}

bool ReadSettings(int argc, char** argv, Settings* s) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    in_addr a{};
    if (key == "--to" && inet_aton(value, &s->to)) continue;
    if (key == "--first" && inet_aton(value, &a)) {
      s->first = ntohl(a.s_addr);
      continue;
    }
    if (key == "--port") s->port = static_cast<uint16_t>(std::atoi(value));
    else if (key == "--rate") s->rate = static_cast<uint32_t>(std::atoi(value));
    else if (key == "--seconds") s->seconds = static_cast<uint32_t>(std::atoi(value));
    else if (key == "--sources") s->sources = static_cast<uint32_t>(std::atoi(value));
    else if (!(key == "--app" && ParseGuid(value, s->app))) return false;
  }
  return s->to.s_addr != 0 && s->port != 0 && s->rate != 0 && s->sources != 0 && s->first != 0;
}

// An IPv4 and UDP header before a tarn frame; the kernel fills in the IP
// checksum and the total length, and a zero UDP checksum means none.
std::vector<uint8_t> Datagram(const Settings& s, const tarn::test::Bytes& frame) {
  std::vector<uint8_t> d(sizeof(iphdr) + sizeof(udphdr) + frame.size());
  auto* ip = reinterpret_cast<iphdr*>(d.data());
  ip->version = 4;
  ip->ihl = 5;
  ip->ttl = 64;
  ip->protocol = IPPROTO_UDP;
  ip->daddr = s.to.s_addr;
  auto* udp = reinterpret_cast<udphdr*>(d.data() + sizeof(iphdr));
  udp->source = htons(40000);
  udp->dest = htons(s.port);
  udp->len = htons(static_cast<uint16_t>(sizeof(udphdr) + frame.size()));
  std::memcpy(d.data() + sizeof(iphdr) + sizeof(udphdr), frame.data(), frame.size());
  return d;
}

tarn::test::Bytes Message(uint32_t (*build)(uint8_t*, uint32_t, const uint8_t*), const uint8_t* app) {
  tarn::test::Bytes m(64);
  m.resize(build(m.data(), static_cast<uint32_t>(m.size()), app));
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  if (!ReadSettings(argc, argv, &s)) {
    std::fprintf(stderr, "usage: %s --to A.B.C.D --port P --rate R --seconds T --sources N --first A.B.C.D --app GUIDHEX32\n",
                 argv[0]);
    return 2;
  }
  const int raw = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
  if (raw < 0) {
    std::perror("raw socket (root needed)");
    return 1;
  }
  uint8_t wrong[64] = {'n', 'o', 't', ' ', 'i', 't'};
  tarn::test::Bytes join(tarn::kJoinRequestLength);
  join.resize(tarn::BuildJoinRequest(join.data(), static_cast<uint32_t>(join.size()), s.app, wrong));
  std::vector<uint8_t> kinds[2] = {Datagram(s, tarn::test::BuildPlainFrame(Message(tarn::BuildEnumSessions, s.app))),
                                   Datagram(s, tarn::test::BuildPlainFrame(join))};
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = s.to;

  // Paced per millisecond: each one sends what the rate has made due by then.
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const uint64_t total = uint64_t{s.rate} * s.seconds;
  uint64_t sent = 0;
  uint64_t failed = 0;
  while (sent < total) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    const uint64_t due = std::min<uint64_t>(total, static_cast<uint64_t>(elapsed) * s.rate / 1000000 + 1);
    for (; sent < due; ++sent) {
      std::vector<uint8_t>& d = kinds[sent % 2];
      const uint32_t source = s.first + static_cast<uint32_t>((sent / 2) % s.sources);
      reinterpret_cast<iphdr*>(d.data())->saddr = htonl(source);
      if (sendto(raw, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) ++failed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  close(raw);
  std::printf("forged %llu datagrams in %u s from %u sources, %llu failed\n", static_cast<unsigned long long>(sent),
              s.seconds, s.sources, static_cast<unsigned long long>(failed));
  return 0;
}
