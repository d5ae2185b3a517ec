// tarn_GetMessage on the host reads the receive socket itself while the
// application keeps calling it: clients' data are handled on the calling
// thread, everything else is handed to the ServerThread in arrival order,
// and the ServerThread takes the socket back once the application stops.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "host/application_receive.h"
#include "messaging/link.h"
#include "hosted_session.h"
#include "support/burst_buffer.h"
#include "platform/clock.h"
#include "transport/endpoints.h"
#include "transport/send_at_once.h"

namespace tarn::test {
namespace {

constexpr uint32_t kWaitMs = 3000;

class ApplicationReceive : public HostedSessionTest {
 protected:
  // Calls tarn_GetMessage for ms, as a game that services its link often,
  // keeping what came.
  void Service(uint32_t ms, std::vector<Incoming>& into) {
    const uint32_t start = RealClockMs();
    while (RealClockMs() - start < ms) {
      for (Incoming& m : DrainIncoming()) into.push_back(std::move(m));
    }
  }

  // Services until the application has read a datagram itself and the
  // ServerThread, woken by one of them, has seen it read and left the socket
  // to it. Until then a burst would wake the ServerThread, whose drain takes
  // it all, however quickly the application calls. The ServerThread may
  // wake for none of the datagrams, when the application takes each first,
  // and then looks at its next idle tick: the datagrams go on until then, so
  // that it finds the application reading.
  void LeaveTheSocketToTheApplication(std::vector<Incoming>& into) {
    const uint32_t reads = ApplicationReads();
    const uint32_t start = RealClockMs();
    while ((ApplicationReads() == reads || !SocketLeftToApplication()) && RealClockMs() - start < kWaitMs) {
      firstPeer.Send(DataMessage({0}), hostPort);
      Service(5, into);
    }
    ASSERT_NE(ApplicationReads(), reads) << "the application never read the socket";
    ASSERT_TRUE(SocketLeftToApplication()) << "the ServerThread never left the socket to the application";
  }

  static bool SocketLeftToApplication() { return State().host.link.socketLeftToApplication.load(); }

  static uint32_t ApplicationReads() { return State().host.link.applicationReads.load(); }
};

// Each client sends its player's creation and then its data back to back,
// so that a read of the application holds requests with data behind them.
// Data handled before the creation they follow would find no player and be
// lost; data that overtook each other would come out of order.
TEST_F(ApplicationReceive, DataBehindARequestWaitForItAndKeepTheirOrder) {
  if (!TestPeer::DistinctLoopbackAddresses()) GTEST_SKIP() << "loopback addresses are not distinct here";
  constexpr uint8_t kClients = 12;
  // The clients' addresses follow the host's (1) and the first peer's (2),
  // within the fourteen of a test machine (tests/machines).
  constexpr uint8_t kFirstClient = 3;
  constexpr uint32_t kData = 40;
  if (!GrantBurstBuffer()) GTEST_SKIP() << kNoBurstBuffer;
  HostOnWire(kClients + 1);
  std::vector<std::unique_ptr<TestPeer>> peers;
  for (uint8_t i = 0; i < kClients; ++i) {
    peers.push_back(std::make_unique<TestPeer>(static_cast<uint8_t>(kFirstClient + i), firstPeer.Port()));
    ASSERT_TRUE(peers.back()->IsOpen());
    ASSERT_EQ(peers.back()->Send(JoinRequest(), hostPort), 0u);
    std::optional<PeerFrame> accepted = peers.back()->Receive(kWaitMs);
    ASSERT_TRUE(accepted && accepted->intact);
    ASSERT_EQ(U16At(accepted->body, 4), kJoinAccepted);
  }
  std::vector<Incoming> got;
  LeaveTheSocketToTheApplication(got);
  const uint32_t readsBefore = ApplicationReads();
  for (uint8_t i = 0; i < kClients; ++i) {
    TestPeer& peer = *peers[i];
    ASSERT_EQ(peer.Send(CreateRequest("p"), hostPort), 0u);
    for (uint32_t n = 0; n < kData; ++n) {
      ASSERT_EQ(peer.Send(DataMessage({i, static_cast<uint8_t>(n)}), hostPort), 0u);
    }
    // A call between two clients' bursts, as a game's frame would make: the
    // application's reads go on, so that its lease does not run out while a
    // slow machine sends the rest.
    for (Incoming& m : DrainIncoming()) got.push_back(std::move(m));
  }
  // Every player's notice, then its client's data under its PlayerId, in order.
  std::map<PlayerId, uint8_t> clientOf;
  std::map<uint8_t, std::vector<uint32_t>> seen;
  std::map<uint8_t, uint32_t> players;
  const uint32_t start = RealClockMs();
  size_t used = 0;
  while (RealClockMs() - start < kWaitMs) {
    Service(1, got);
    for (; used < got.size(); ++used) {
      const Incoming& m = got[used];
      if (m.tag == 0) {
        if (TypeOf(m.bytes) != TARN_MSG_PLAYER_CREATED) continue;
        const PlayerId id = U32At(m.bytes, 4);
        PlayerRecord* record = nullptr;
        {
          std::lock_guard<std::mutex> hold(State().host.lock);
          record = FindPlayer(id);
          ASSERT_NE(record, nullptr);
          clientOf[id] = static_cast<uint8_t>((NetToHost32(record->client->address) & 0xFF) - kFirstClient);
        }
        ++players[clientOf[id]];
        continue;
      }
      ASSERT_EQ(m.bytes.size(), 2u);
      ASSERT_EQ(clientOf.count(m.tag), 1u) << "data before the notice of the player they came from";
      const uint8_t client = m.bytes[0];
      ASSERT_EQ(clientOf[m.tag], client);
      seen[client].push_back(m.bytes[1]);
    }
    bool whole = seen.size() == kClients;
    for (const auto& [client, numbers] : seen) whole = whole && numbers.size() == kData;
    if (whole) break;
  }
  ASSERT_EQ(seen.size(), kClients);
  for (uint8_t i = 0; i < kClients; ++i) {
    EXPECT_EQ(players[i], 1u) << "client " << int(i);
    ASSERT_EQ(seen[i].size(), kData) << "client " << int(i);
    for (uint32_t n = 0; n < kData; ++n) ASSERT_EQ(seen[i][n], n) << "client " << int(i);
  }
  EXPECT_GT(ApplicationReads(), readsBefore) << "the application read none of it";
}

// A request is answered while the application keeps reading, and again
// once it stops calling: the ServerThread takes the socket back.
TEST_F(ApplicationReceive, RequestsAreAnsweredWhetherOrNotTheApplicationReads) {
  if (!GrantBurstBuffer()) GTEST_SKIP() << kNoBurstBuffer;
  HostOnWire(4);
  std::vector<Incoming> got;
  LeaveTheSocketToTheApplication(got);
  ASSERT_EQ(firstPeer.Send(EnumRequest(), hostPort), 0u);
  std::optional<PeerFrame> info;
  const uint32_t start = RealClockMs();
  while (!info && RealClockMs() - start < kWaitMs) {
    Service(1, got);
    info = firstPeer.Receive(0);
  }
  ASSERT_TRUE(info && info->intact);
  EXPECT_EQ(TypeOf(info->body), MSG_SESSION_INFO);

  LeaveTheSocketToTheApplication(got);
  const uint32_t reads = ApplicationReads();
  ASSERT_EQ(firstPeer.Send(EnumRequest(), hostPort), 0u);
  info = firstPeer.Receive(kWaitMs);
  ASSERT_TRUE(info && info->intact) << "nobody read the socket once the application stopped";
  EXPECT_EQ(TypeOf(info->body), MSG_SESSION_INFO);
  EXPECT_EQ(ApplicationReads(), reads);
}

// Where the socket's buffer holds no burst, a burst between two reads of the
// application would overflow it: the ServerThread reads every datagram as it
// comes, into hostIncoming, as if the application never read.
TEST_F(ApplicationReceive, WithoutABurstBufferTheServerThreadReadsEverything) {
  int32_t granted = 0;
  ASSERT_EQ(GetSocketBufferSize(transportState.receiveSocket, SocketBuffer::kReceive, &granted), 0u);
  if (granted >= kBurstSocketBufferSize) GTEST_SKIP() << "the system's default receive buffer holds a burst";
  HostOnWire(4);
  std::vector<Incoming> got;
  for (int i = 0; i < 5; ++i) {
    firstPeer.Send(DataMessage({0}), hostPort);
    Service(5, got);
  }
  ASSERT_EQ(firstPeer.Send(EnumRequest(), hostPort), 0u);
  std::optional<PeerFrame> info = firstPeer.Receive(kWaitMs);
  ASSERT_TRUE(info && info->intact);
  EXPECT_EQ(TypeOf(info->body), MSG_SESSION_INFO);
  EXPECT_EQ(ApplicationReads(), 0u);
}

// The ServerThread looks again once the application has read more since
// its last look than a lease should have let come: a rate that jumps (a
// swarm that starts while the application waits) gets its lease within a
// few hundred datagrams, not at the end of the long one that silence gave.
TEST_F(ApplicationReceive, ReadsThatOutgrowTheLeaseWakeTheServerThreadToLook) {
  struct Case {
    const char* what;
    uint32_t datagrams;  // read since the last look, in one read
    uint32_t bytesEach;
    bool wakes;
  };
  const Case cases[] = {
      {"a lease's worth", 2 * kLeaseDatagrams, 100, false},
      {"more than twice the lease's datagrams", 2 * kLeaseDatagrams + 1, 100, true},
      {"half the buffer in long datagrams", 20, 60000, true},
  };
  Link& link = State().host.link;
  const uint32_t room = link.receiveRoom;
  link.receiveRoom = 2u << 20;
  for (const Case& c : cases) {
    link.applicationReads.store(0xFFFFFF00u);
    link.applicationBytes.store(0xFFFFF000u);
    link.readsSeen.store(0xFFFFFF00u);
    link.bytesSeen.store(0xFFFFF000u);
    EXPECT_EQ(CountApplicationReads(link, c.datagrams, c.datagrams * c.bytesEach), c.wakes) << c.what;
  }
  link.receiveRoom = room;
  link.applicationReads.store(0);
  link.applicationBytes.store(0);
  link.readsSeen.store(0);
  link.bytesSeen.store(0);
}

// While the send socket has no room for what the host application sends,
// the host still reads its clients: the flush holds what found no room and
// waits for room outside the locks that reads take. Once room comes, every
// message leaves, in order.
TEST_F(ApplicationReceive, ReadingGoesOnWhileTheSendSocketHasNoRoom) {
  HostOnWire(4);
  ASSERT_EQ(firstPeer.Send(JoinRequest(), hostPort), 0u);
  std::optional<PeerFrame> accepted = firstPeer.Receive(kWaitMs);
  ASSERT_TRUE(accepted && accepted->intact);
  ASSERT_EQ(firstPeer.Send(CreateRequest("p"), hostPort), 0u);
  std::optional<PeerFrame> created = firstPeer.Receive(kWaitMs);
  ASSERT_TRUE(created && created->intact);
  const PlayerId player = U32At(created->body, 8);

  SetSendAtOnceFaultForTesting([] { return true; });
  SetSendRoomFaultForTesting([](SocketHandle socket) { return socket == transportState.sendSocket; });
  constexpr uint32_t kOut = 100;
  constexpr uint32_t kIn = 50;
  for (uint32_t n = 0; n < kOut; ++n) {
    uint8_t data[4];
    StoreU32(data, n);
    ASSERT_EQ(tarn_SendToClient(data, sizeof data, player), TARN_OK);
  }
  for (uint32_t n = 0; n < kIn; ++n) ASSERT_EQ(firstPeer.Send(DataMessage({1, static_cast<uint8_t>(n)}), hostPort), 0u);
  // The player's notice, then its client's data.
  std::vector<Incoming> got;
  Service(1, got);
  std::erase_if(got, [](const Incoming& m) { return m.tag == 0; });
  const uint32_t start = RealClockMs();
  while (got.size() < kIn && RealClockMs() - start < kWaitMs) Service(1, got);
  // Generous beside a read, short beside the second a send used to wait
  // for room for each datagram.
  EXPECT_LT(RealClockMs() - start, 2000u);
  SetSendRoomFaultForTesting(nullptr);
  SetSendAtOnceFaultForTesting(nullptr);
  ASSERT_EQ(got.size(), kIn) << "the host stopped reading while its sends found no room";
  for (uint32_t n = 0; n < kIn; ++n) EXPECT_EQ(got[n].bytes[1], n);

  std::vector<uint32_t> sent;
  const uint32_t flushed = RealClockMs();
  while (sent.size() < kOut && RealClockMs() - flushed < kWaitMs) {
    Service(1, got);
    while (auto frame = firstPeer.Receive(1)) {
      if (frame->intact && TypeOf(frame->body) == MSG_DATA) sent.push_back(LoadU32(frame->body.data() + 8));
    }
  }
  ASSERT_EQ(sent.size(), kOut);
  for (uint32_t n = 0; n < kOut; ++n) ASSERT_EQ(sent[n], n);
}

// The lease the ServerThread gives the application: about kLeaseDatagrams
// datagrams' worth at the rate the application read, and no more than half
// the socket's buffer at that rate, within its bounds, counted from the
// application's last read; an application that has not called since the
// last look (no read of the socket, no wait) has stopped, and the socket is
// taken back at once.
// Across the clock's wrap.
TEST_F(ApplicationReceive, TheLeaseFollowsTheRateOfTheApplicationsReads) {
  struct Case {
    const char* what;
    uint32_t elapsedMs;    // since the last look
    uint32_t read;         // datagrams the application read meanwhile
    uint32_t bytesEach;    // each one's length
    uint32_t calls;        // its reads of the socket and waits meanwhile
    uint32_t threadRead;   // datagrams the ServerThread read itself meanwhile
    bool waiting;          // the application waits in tarn_WaitForMessage
    uint32_t sinceReadMs;  // since its last read that emptied the socket
    uint32_t leftMs;       // what the ServerThread leaves it
  };
  const Case cases[] = {
      {"no read, no wait: the lease ends", 10, 0, 0, 0, 0, false, 5, 0},
      {"reads that found nothing: the longest lease", 10, 0, 0, 4, 0, false, 5, kLongestLeaseMs - 5},
      {"reads that found nothing, the thread read 5 a millisecond", 10, 0, 0, 4, 50, false, 3, 51 - 3},
      {"nothing read while it waits: the longest lease", 10, 0, 0, 1, 0, true, 5, kLongestLeaseMs},
      {"5 a millisecond", 10, 50, 100, 5, 0, false, 3, 51 - 3},
      {"64 a millisecond", 10, 640, 100, 20, 0, false, 1, 4 - 1},
      {"a flood: the shortest lease", 10, 100000, 100, 3125, 0, false, 0, kShortestLeaseMs},
      {"long datagrams: half the buffer at their rate", 10, 50, 60000, 5, 0, false, 1, 3 - 1},
      {"the lease is over", 10, 50, 100, 5, 0, false, 51, 0},
      {"too soon to look again: the lease stays", 1, 1000, 100, 0, 0, false, 3, 7 - 3},
  };
  Link& link = State().host.link;
  const uint32_t room = link.receiveRoom;
  link.receiveRoom = 2u << 20;
  for (const uint32_t base : {1000u, 0xFFFFFFFCu}) {
    for (const Case& c : cases) {
      ApplicationLease lease;
      lease.leaseMs = 7;
      lease.lookedAt = base;
      lease.readsThen = 0xFFFFFF00u;
      lease.bytesThen = 0xFFFFF000u;
      lease.callsThen = 0xFFFFFFF0u;
      const uint32_t now = base + c.elapsedMs;
      link.applicationReads.store(lease.readsThen + c.read);
      link.applicationCalls.store(lease.callsThen + c.calls);
      link.applicationBytes.store(lease.bytesThen + c.read * (c.bytesEach + kDatagramCost));
      link.applicationWaiting.store(c.waiting);
      link.threadReads = 0;
      link.threadBytes = 0;
      NoteThreadReads(link, c.threadRead, c.threadRead * 100);
      link.applicationReadAt.store(now - c.sinceReadMs);
      EXPECT_EQ(MsLeftToApplication(link, lease, now), c.leftMs) << c.what << " at " << base;
    }
    link.applicationWaiting.store(false);
    link.applicationReadAt.store(0);
    ApplicationLease lease;
    EXPECT_EQ(MsLeftToApplication(link, lease, base), 0u) << "before the application ever read, at " << base;
  }
  link.receiveRoom = room;
  link.applicationReads.store(0);
  link.applicationBytes.store(0);
  link.applicationCalls.store(0);
}

}  // namespace
}  // namespace tarn::test
