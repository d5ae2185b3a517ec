// The ServerThread over the wire: test peers on distinct loopback addresses
// play the clients against the real receive socket and frame code.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "hosted_session.h"
#include "host/server_thread.h"
#include "platform/clock.h"
#include "support/test_clock.h"
#include "protocol/player_id.h"
#include "transport/keyed_check.h"
#include "transport/peer_keys.h"

namespace tarn::test {
namespace {

// Runs the host's own thread against real sockets and checks what clients and the application see
// of it. Peers send requests and read frames, while the test body plays the application through
// the tarn_ calls. The thread works at its own pace, so results are polled for up to this many
// milliseconds, and silence is shown by a short wait that yields nothing. Tests with several
// clients are skipped where the host could not tell the peers apart. Two of the tests add load:
// one works the tables from several threads, the other floods the socket.
constexpr uint32_t kWaitMs = 2000;
// Several clients need peers that the host can tell apart by address.
constexpr const char* kOneAddressOnly =
    "this socket layer sends every loopback datagram from 127.0.0.1 and lets no two peers "
    "share a port (wine), so one host cannot see several clients";

class ServerThreadWire : public HostedSessionTest {
 protected:
  void SendGarbage(TestPeer& peer, std::mt19937& random) {
    auto bytes = [&](size_t n) {
      Bytes b(n);
      for (uint8_t& v : b) v = static_cast<uint8_t>(random());
      return b;
    };
    // Each round sends six kinds of message that must go unanswered, whether or not the peer has
    // joined. Send results are ignored, since a lost one does not matter.
    for (int round = 0; round < 20; ++round) {
      peer.SendRaw(bytes(random() % 300), hostPort, HostAddress());  // mostly damaged frames
      // At least 8 bytes, so there is room for a header. The types run from 0x2000 to 0x2013,
      // which the host does not know.
      Bytes unknown = bytes(8 + random() % 40);
      StoreU16(unknown.data(), static_cast<uint16_t>(0x2000 + round));
      peer.Send(unknown, hostPort);
      Bytes join = JoinRequest();
      // The remainder is below the full size, so this is a proper prefix and can be empty, but is
      // not a valid join.
      peer.Send(Bytes(join.begin(), join.begin() + random() % join.size()), hostPort);
      Bytes data = DataMessage({1, 2, 3});
      StoreU16(data.data() + 2, 0xFFFF);  // longer than what arrived
      peer.Send(data, hostPort);
      Bytes create = CreateRequest("huge");
      // A player data size close to the 32-bit limit, a little different each round, tests the
      // bound against wrapping.
      StoreU32(create.data() + 8 + 132, 0xFFFFFF00u - static_cast<uint32_t>(round));
      peer.Send(create, hostPort);
      // With 0 to 3 bytes there is not even a whole type and length.
      peer.Send(bytes(random() % 4), hostPort);
    }
  }
  std::unique_ptr<TestPeer> Peer(uint8_t x) {
    // All peers share one port and differ only in address, so the host has to tell its clients
    // apart by address.
    auto peer = std::make_unique<TestPeer>(x, firstPeer.Port());
    // EXPECT is used because gtest's ASSERT macros return without a value and so need a void
    // function.
    EXPECT_TRUE(peer->IsOpen()) << "127.0.0." << int(x);
    return peer;
  }
  uint32_t HostAddress() const { return LoopbackAddress(1); }
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  void Send(TestPeer& peer, const Bytes& m) { ASSERT_EQ(peer.Send(m, hostPort), 0u); }

  // The next intact frame that reaches the peer, or an empty body.
  Bytes Next(TestPeer& peer, uint32_t timeoutMs = kWaitMs) {
    std::optional<PeerFrame> frame = peer.Receive(timeoutMs);
    if (!frame) return {};
    EXPECT_TRUE(frame->intact);
    // An extended frame fails the test, so whoever reads through Next also checks that the host
    // sent a plain one.
    EXPECT_FALSE(frame->extended);
    return frame->body;
  }
  Bytes Request(TestPeer& peer, const Bytes& m) {
    // The reply is simply the next frame to arrive. Frames left unread from before would be taken
    // for it, so tests clear the peer first when some may be waiting.
    Send(peer, m);
    return Next(peer);
  }
  // Leaves a created notice in the application's queue, which callers must collect before they
  // look for data.
  PlayerId JoinAndCreate(TestPeer& peer, const char* name) {
    EXPECT_EQ(U16At(Request(peer, JoinRequest()), 4), kJoinAccepted);
    Bytes reply = Request(peer, CreateRequest(name));
    EXPECT_EQ(U32At(reply, 4), kRequestDone);
    return U32At(reply, 8);
  }
  // Polls tarn_GetMessage until count messages came or the time is up.
  std::vector<Incoming> Collect(size_t count) {
    std::vector<Incoming> all;
    // Real time, because a test may have frozen the clock that the host reads. The unsigned
    // difference stays right when the counter wraps.
    const uint32_t start = RealClockMs();
    while (all.size() < count && RealClockMs() - start < kWaitMs) {
      // Each pass empties the queue, so the result can hold more than count messages, or fewer
      // after a timeout. Callers therefore check the size.
      for (Incoming& m : DrainIncoming()) all.push_back(std::move(m));
      SleepMs(2);
    }
    return all;
  }
};

TEST_F(ServerThreadWire, OneClientPlaysOverTheWireAfterGarbage) {
  HostOnWire(4);
  TestPeer& peer = firstPeer;
  // A fixed seed gives the same garbage in each run.
  std::mt19937 random(99);
  SendGarbage(peer, random);
  SleepMs(50);
  while (peer.Receive(0)) {
  }
  // The garbage came before any join, so nothing in it may have reached the application.
  EXPECT_TRUE(DrainIncoming().empty());

  EXPECT_EQ(TypeOf(Request(peer, EnumRequest())), MSG_SESSION_INFO);
  const PlayerId id = JoinAndCreate(peer, "solo");
  std::vector<Incoming> notice = Collect(1);
  ASSERT_EQ(notice.size(), 1u);
  EXPECT_EQ(notice[0].bytes, (Bytes{0x50, 0x10, 8, 0, 0, 0, 1, 0}));
  Send(peer, DataMessage({0x11}));
  std::vector<Incoming> data = Collect(1);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].bytes, Bytes{0x11});
  EXPECT_EQ(data[0].tag, id);
  const uint8_t payload[2] = {4, 5};
  ASSERT_EQ(tarn_SendToClient(payload, 2, id), TARN_OK);
  // Length 14 is 8 bytes of header, the 2 payload bytes and 4 trailing bytes.
  EXPECT_EQ(Next(peer), (Bytes{0x80, 0x10, 14, 0, 0, 0, 0, 0, 4, 5, 0, 0, 0, 0}));
  ASSERT_EQ(tarn_CloseSession(), TARN_OK);
  EXPECT_EQ(Next(peer), (Bytes{0x52, 0x10, 4, 0}));
  // The closing notice is sent once; a repeat would show up within this wait.
  EXPECT_TRUE(Next(peer, 200).empty());
}

// Stands in for a loaded plug-in: every message compresses to one byte.
int32_t CompressToOneByte(const uint8_t*, uint32_t, uint8_t* output, uint32_t) {
  // One byte is written and 8 is returned: the result counts bits, and the frame's body comes out
  // one byte long.
  output[0] = 0xC5;
  return 8;
}

// Stands in for a loaded plug-in with the given entries for a test's time.
class FakePlugin {
 public:
  FakePlugin(CompressEntry compress, ExpandEntry expand) {
    // The entries are in place before the flag announces them, and the destructor clears the flag
    // first. The state is global, so the object has to outlive the server thread that may call
    // through it.
    transportState.compressEntry = compress;
    transportState.expandEntry = expand;
    transportState.compressionAvailable = 1;
  }
  ~FakePlugin() {
    transportState.compressionAvailable = 0;
    transportState.compressEntry = nullptr;
    transportState.expandEntry = nullptr;
  }
  // A copy's destructor would clear the shared entries while the first object still stands for the
  // plug-in.
  FakePlugin(const FakePlugin&) = delete;
  FakePlugin& operator=(const FakePlugin&) = delete;
};

TEST_F(ServerThreadWire, OnlyApplicationMessagesTravelCompressed) {
  FakePlugin plugin(&CompressToOneByte, nullptr);
  // Switched on before hosting, so even the first answers are sent with compression enabled and
  // still have to come out plain.
  ASSERT_EQ(tarn_EnableServerCompression(1), TARN_OK);
  HostOnWire(4);
  TestPeer& peer = firstPeer;
  // Next() takes plain frames only: the answers are never compressed.
  EXPECT_EQ(TypeOf(Request(peer, EnumRequest())), MSG_SESSION_INFO);
  const PlayerId id = JoinAndCreate(peer, "packed");
  const Bytes payload(100, 0x43);
  ASSERT_EQ(tarn_SendToClient(payload.data(), 100, id), TARN_OK);
  // Reads from the peer directly, as Next would fail on a compressed frame.
  std::optional<PeerFrame> data = peer.Receive(kWaitMs);
  ASSERT_TRUE(data.has_value());
  EXPECT_TRUE(data->intact);
  EXPECT_TRUE(data->compressed);
  EXPECT_EQ(data->body, Bytes{0xC5});
  // Neither is the closing notice, sent after the thread has ended.
  ASSERT_EQ(tarn_CloseSession(), TARN_OK);
  EXPECT_EQ(Next(peer), (Bytes{0x52, 0x10, 4, 0}));
}

// Stands in for a loaded plug-in's expansion: anything expands to an
// enumeration request, which the host would answer.
std::atomic<uint32_t> gExpansions{0};
int32_t ExpandToEnumRequest(const uint8_t*, uint8_t* output, uint32_t room) {
  // The count separates a frame refused before expansion from one that was expanded and then
  // dropped. It is atomic because the host's thread would be the caller.
  gExpansions++;
  const Bytes request = EnumRequest();
  // Keeps the copy within the caller's buffer; a negative result reports the failure.
  if (room < request.size()) return -1;
  std::memcpy(output, request.data(), request.size());
  return static_cast<int32_t>(request.size());
}

TEST_F(ServerThreadWire, CompressedFramesAreRefusedWithoutAnExpansion) {
  // Clients send plain frames only; an expansion for a stranger's frame
  // would cost the host many times what the frame cost its sender.
  FakePlugin plugin(nullptr, &ExpandToEnumRequest);
  gExpansions = 0;
  HostOnWire(4);
  TestPeer& peer = firstPeer;
  ASSERT_EQ(peer.SendExtended(Bytes(88, 0x3C), true, hostPort), 0u);
  // Had the frame been expanded, it would have become an enumeration request and a session answer
  // would arrive here.
  EXPECT_TRUE(Next(peer, 300).empty());
  EXPECT_EQ(gExpansions.load(), 0u);
  // The same request in a plain frame is answered, so the silence before was a refusal and not a
  // stopped thread.
  EXPECT_EQ(TypeOf(Request(peer, EnumRequest())), MSG_SESSION_INFO);
  // The thread ends before the stand-in goes.
  ASSERT_EQ(tarn_CloseSession(), TARN_OK);
}

TEST_F(ServerThreadWire, ClientsJoinPlaySendAndAreToldWhenTheSessionCloses) {
  if (!TestPeer::DistinctLoopbackAddresses()) GTEST_SKIP() << kOneAddressOnly;
  HostOnWire(6);
  auto a = Peer(3);
  auto b = Peer(4);
  // This peer joins but creates no player, so it must not receive the closing notice.
  auto idle = Peer(5);
  EXPECT_EQ(TypeOf(Request(*a, EnumRequest())), MSG_SESSION_INFO);
  const PlayerId pa = JoinAndCreate(*a, "a");
  const PlayerId pb = JoinAndCreate(*b, "b");
  EXPECT_EQ(U16At(Request(*idle, JoinRequest()), 4), kJoinAccepted);
  PlayerDesc own = MakePlayerDesc("host");
  PlayerId ph = 0;
  ASSERT_EQ(tarn_CreatePlayer(&ph, &own, TARN_PLAYER_SERVER), TARN_OK);

  std::vector<Incoming> notices = Collect(2);
  // Exactly two: the host's own player, created above, produces no notice. Their order is fixed
  // because a's create was answered before b sent anything.
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(TypeOf(notices[0].bytes), MSG_PLAYER_CREATED);
  EXPECT_EQ(U32At(notices[0].bytes, 4), pa);
  EXPECT_EQ(U32At(notices[1].bytes, 4), pb);

  Send(*b, DataMessage({0xB0, 0xB1}));
  Send(*a, DataMessage({0xA0}));
  std::vector<Incoming> data = Collect(2);
  ASSERT_EQ(data.size(), 2u);
  // Messages from different peers may arrive in either order, so each is matched by its tag and
  // not by its position.
  for (const Incoming& m : data) {
    EXPECT_EQ(m.bytes, m.tag == pa ? Bytes({0xA0}) : Bytes({0xB0, 0xB1}));
    EXPECT_TRUE(m.tag == pa || m.tag == pb);
  }

  const uint8_t payload[3] = {7, 8, 9};
  ASSERT_EQ(tarn_SendToClient(payload, 3, pb), TARN_OK);
  ASSERT_EQ(tarn_SendToClient(payload, 1, pa), TARN_OK);
  // The host's own player has no client behind it to send to.
  EXPECT_EQ(tarn_SendToClient(payload, 1, ph), TARN_ERR_NO_SUCH_PLAYER);
  EXPECT_EQ(Next(*b), (Bytes{0x80, 0x10, 15, 0, 0, 0, 0, 0, 7, 8, 9, 0, 0, 0, 0}));
  EXPECT_EQ(Next(*a), (Bytes{0x80, 0x10, 13, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0}));

  ASSERT_EQ(tarn_CloseSession(), TARN_OK);
  const Bytes closed = {0x52, 0x10, 4, 0};
  EXPECT_EQ(Next(*a), closed);
  EXPECT_EQ(Next(*b), closed);
  // The waits run one after another, so b and idle get the earlier time on top of their own 50 ms.
  EXPECT_TRUE(Next(*a, 200).empty());
  EXPECT_TRUE(Next(*b, 50).empty());
  EXPECT_TRUE(Next(*idle, 50).empty());
  // Nothing answers once the thread has ended.
  Send(*a, EnumRequest());
  EXPECT_TRUE(Next(*a, 200).empty());
  PlayerId id = 0;
  uint32_t size = 0;
  uint8_t byte = 0;
  EXPECT_EQ(tarn_GetServerId(&id), TARN_ERR_NO_SESSION);
  EXPECT_EQ(tarn_GetMessage(&byte, &size, &id), TARN_ERR_NO_SESSION);
  EXPECT_EQ(tarn_CreatePlayer(&id, &own, 0), TARN_ERR_NO_SESSION);
  EXPECT_EQ(tarn_SendToClient(payload, 1, pa), TARN_ERR_NO_SESSION);
}

TEST_F(ServerThreadWire, ClosingNotifiesEachRemotePlayersClientExactlyOnce) {
  HostCaptured(6);
  const PlayerId pa = JoinWithPlayer(LoopbackAddress(3));
  JoinWithPlayer(LoopbackAddress(4));
  ASSERT_EQ(U16At(Answer(JoinRequest(), LoopbackAddress(5)), 4), kJoinAccepted);
  PlayerDesc own = MakePlayerDesc("host");
  PlayerId ph = 0;
  ASSERT_EQ(tarn_CreatePlayer(&ph, &own, 0), TARN_OK);
  // A client whose player is gone is not told either.
  const PlayerId pc = JoinWithPlayer(LoopbackAddress(6));
  ASSERT_EQ(tarn_DestroyPlayer(pc), TARN_OK);
  EXPECT_NE(pa, pc);

  ASSERT_EQ(tarn_CloseSession(), TARN_OK);
  // Four clients joined, but only two still have a player. The one that merely joined, the one
  // whose player was destroyed and the host's own player add no frame.
  std::vector<SentFrame> sent = FrameCapture::Take();
  ASSERT_EQ(sent.size(), 2u);
  // The notices follow the order in which the clients joined.
  EXPECT_EQ(sent[0].address, LoopbackAddress(3));
  EXPECT_EQ(sent[1].address, LoopbackAddress(4));
  for (const SentFrame& f : sent) EXPECT_EQ(f.bytes, (Bytes{0x52, 0x10, 4, 0}));
}

TEST_F(ServerThreadWire, StillAnswersCorrectlyAfterABurstOfGarbageFromSeveralPeers) {
  if (!TestPeer::DistinctLoopbackAddresses()) GTEST_SKIP() << kOneAddressOnly;
  HostOnWire(8);
  std::vector<std::unique_ptr<TestPeer>> peers;
  for (uint8_t x = 3; x < 7; ++x) peers.push_back(Peer(x));
  const PlayerId kept = JoinAndCreate(*peers[0], "kept");
  // Takes the created notice out of the queue, so that the check after the garbage can expect it
  // empty.
  Collect(1);

  std::mt19937 random(1234);
  for (size_t i = 1; i < peers.size(); ++i) SendGarbage(*peers[i], random);
  // Nothing of that was answered; the peers see only what they ask for now.
  SleepMs(100);
  for (auto& peer : peers) {
    while (peer->Receive(0)) {
    }
  }
  EXPECT_TRUE(DrainIncoming().empty());

  for (size_t i = 1; i < peers.size(); ++i) {
    Bytes info = Request(*peers[i], EnumRequest());
    EXPECT_EQ(TypeOf(info), MSG_SESSION_INFO);
    // Only the kept player counts: the garbage, with its cut joins and oversized creates, added
    // none.
    EXPECT_EQ(U32At(info, 16), 1u);
    // These peers sent garbage but did not join, so create and leave are refused.
    EXPECT_EQ(U32At(Request(*peers[i], CreateRequest("x")), 4), kRequestRefused);
    EXPECT_EQ(U32At(Request(*peers[i], LeaveRequest()), 4), kRequestRefused);
  }
  Send(*peers[0], DataMessage({0x55}));
  std::vector<Incoming> data = Collect(1);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].tag, kept);
  EXPECT_EQ(U32At(Request(*peers[0], DestroyRequest(kept)), 4), kRequestDone);
}

TEST_F(ServerThreadWire, ApplicationThreadAndPeersWorkTheTablesAtOnce) {
  if (!TestPeer::DistinctLoopbackAddresses()) GTEST_SKIP() << kOneAddressOnly;
  HostOnWire(12);
  std::vector<std::unique_ptr<TestPeer>> peers;
  for (uint8_t x = 3; x < 7; ++x) peers.push_back(Peer(x));
  std::vector<PlayerId> remote;
  for (auto& peer : peers) remote.push_back(JoinAndCreate(*peer, "r"));

  std::atomic<bool> stop{false};
  std::vector<std::thread> senders;
  // Each sender mixes data with repeated creates and joins, while the main thread changes the same
  // tables through the API. Peer 0 also loses its entry and returns: at n = 0 its enumeration
  // drops it, at n = 1 it rejoins, and at n = 7 it creates a player again.
  for (size_t i = 0; i < peers.size(); ++i) {
    // The index is captured by value because the loop variable moves on while the thread runs; the
    // rest outlives the threads, which are joined below.
    senders.emplace_back([&, i] {
      TestPeer& peer = *peers[i];
      for (uint32_t n = 0; !stop.load(); ++n) {
        peer.Send(DataMessage({static_cast<uint8_t>(n)}), hostPort);
        if (n % 7 == 0) peer.Send(CreateRequest("again"), hostPort);
        if (n % 11 == 0) peer.Send(JoinRequest(), hostPort);
        if (i == 0 && n % 13 == 0) peer.Send(EnumRequest(), hostPort);  // drops and rejoins
        if (i == 0 && n % 13 == 1) peer.Send(JoinRequest(), hostPort);
        // Reads and discards the replies so that they don't pile up in the socket.
        while (peer.Receive(0)) {
        }
        SleepMs(1);
      }
    });
  }
  PlayerDesc desc = MakePlayerDesc("own");
  const uint8_t payload[4] = {1, 2, 3, 4};
  uint8_t buffer[TARN_MAX_PAYLOAD];
  const uint32_t start = RealClockMs();
  uint32_t received = 0;
  while (RealClockMs() - start < 500) {
    PlayerId id = 0;
    // Creation may fail under load and is then skipped. Once it succeeds, the player belongs to
    // this thread alone, so reading and destroying it must work.
    if (tarn_CreatePlayer(&id, &desc, TARN_PLAYER_SERVER) == TARN_OK) {
      PlayerDesc out{};
      EXPECT_EQ(tarn_GetPlayerName(id, &out), TARN_OK);
      EXPECT_EQ(tarn_DestroyPlayer(id), TARN_OK);
    }
    // The result is ignored, since peer 0's player may be gone at that moment.
    for (PlayerId to : remote) tarn_SendToClient(payload, sizeof payload, to);
    PlayerId server = 0;
    EXPECT_EQ(tarn_GetServerId(&server), TARN_OK);
    uint32_t size = 0;
    uint32_t tag = 0;
    while (tarn_GetMessage(buffer, &size, &tag) == TARN_OK) ++received;
    SleepMs(1);
  }
  stop = true;
  // The senders use the peers and the stop flag by reference, so they must end before this scope
  // does.
  for (std::thread& t : senders) t.join();
  EXPECT_GT(received, 0u);
  ASSERT_EQ(tarn_CloseSession(), TARN_OK);
}

// Strangers flood the host's socket with damaged frames while the tests'
// clock moves a second at a time: every idle tick still runs within a
// moment of falling due, a silent client is dropped on the tick that its
// silence passes the limit, and an active client's data still comes and goes.
TEST_F(ServerThreadWire, AFloodHoldsBackNeitherTheIdleTickNorAnActiveClient) {
  if (!TestPeer::DistinctLoopbackAddresses()) GTEST_SKIP() << kOneAddressOnly;
  UseTestClock(5000);
  HostOnWire(8);
  std::unique_ptr<TestPeer> active = Peer(3);
  std::unique_ptr<TestPeer> silent = Peer(4);
  const PlayerId activeId = JoinAndCreate(*active, "active");
  JoinAndCreate(*silent, "silent");
  const uint32_t silentAddress = LoopbackAddress(4);

  std::atomic<uint32_t> stop{0};
  std::vector<std::thread> flooders;
  for (uint8_t x = 5; x < 9; ++x) {
    flooders.emplace_back([&stop, x, port = hostPort, to = HostAddress()] {
      TestPeer stranger(x, 0);
      Bytes garbage(4000, 0x5A);
      garbage[0] = 0xDE;
      while (stop.load() == 0) stranger.SendRaw(garbage, port, to);
    });
  }
  SleepMs(100);  // the socket is full by now

  uint32_t slowestTickMs = 0;
  uint32_t droppedOnTick = 0;
  uint32_t dataSeen = 0;
  uint32_t echoes = 0;
  const uint8_t payload[3] = {1, 2, 3};
  for (uint32_t tick = 1; tick <= kIdleTickLimit + 5 && droppedOnTick == 0; ++tick) {
    // Several copies: under a flood the system drops some before the host
    // reads them.
    for (int i = 0; i < 5; ++i) active->Send(DataMessage({1, 2, 3}), hostPort);
    gTestClockMs += kIdleTickIntervalMs + 1;
    const uint32_t start = RealClockMs();
    for (;;) {
      const ClientRecord record = Client(silentAddress);
      if (record.inUse == 0) {
        droppedOnTick = tick;
        break;
      }
      if (record.idleTicks >= tick || RealClockMs() - start > 3000) break;
      SleepMs(1);
    }
    slowestTickMs = std::max(slowestTickMs, RealClockMs() - start);
    for (const Incoming& m : DrainIncoming()) {
      if (m.tag != activeId) continue;
      dataSeen += 1;
      tarn_SendToClient(payload, sizeof payload, activeId);
    }
    while (std::optional<PeerFrame> frame = active->Receive(0)) {
      if (frame->intact && TypeOf(frame->body) == MSG_DATA) echoes += 1;
    }
  }
  stop = 1;
  for (std::thread& t : flooders) t.join();
  UseRealClock();

  EXPECT_EQ(droppedOnTick, kIdleTickLimit + 1);
  EXPECT_LT(slowestTickMs, 1000u);
  EXPECT_EQ(Client(LoopbackAddress(3)).inUse, 1u);
  EXPECT_GT(dataSeen, kIdleTickLimit / 2);
  EXPECT_GT(echoes, 0u);
}

// A keyed frame as a proven peer builds it.
Bytes KeyedFrame(const Bytes& message, const CheckKey& key) {
  return BuildPlainFrameWithCheck(message, KeyedCheck(key, message.data(), message.size()));
}

// The next frame of the type that reaches the peer, passing over the others
// (the answers to a forger's hellos, a challenge).
std::optional<PeerFrame> NextOfType(TestPeer& peer, uint16_t type) {
  while (std::optional<PeerFrame> frame = peer.Receive(kWaitMs)) {
    if (TypeOf(frame->body) == type) return frame;
  }
  return std::nullopt;
}

// The next answer that echoes the nonce, passing over those to other nonces.
std::optional<PeerFrame> AnswerTo(TestPeer& peer, uint64_t nonce) {
  std::optional<PeerFrame> answer;
  do {
    answer = NextOfType(peer, MSG_HELLO_REPLY);
  } while (answer && LoadU64(answer->body.data() + 8) != nonce);
  return answer;
}

bool KeyedUnder(const PeerFrame& frame, const CheckKey& key) {
  return !frame.intact && frame.receivedCheck == KeyedCheck(key, frame.body.data(), frame.body.size());
}

// A forger off the path sends hellos in a joined client's name, from its
// address: plain ones with a nonce of its own, and one keyed under a key of
// its guessing, at one step of the client's proof in each case. The host
// answers the plain ones to the client, which has no use for them, refuses
// the keyed one, and the client is proven all the same: its plain hello is
// answered, the host takes the key from its keyed hello and answers keyed,
// and its first keyed frame other than a hello proves it. Then a keyed hello
// of that join, arriving late after a rejoin, holds no key.
TEST_F(ServerThreadWire, AForgersHellosInAJoinedClientsNameNeverKeepItFromBeingProven) {
  if (!TestPeer::DistinctLoopbackAddresses()) GTEST_SKIP() << kOneAddressOnly;
  enum class Step { kBeforeTheHello, kBeforeTheKeyedHello, kBeforeTheProof, kAfterTheProof, kNone };
  constexpr uint64_t kNonce = 0x0123456789ABCDEFull;
  for (const Step forgedAt : {Step::kBeforeTheHello, Step::kBeforeTheKeyedHello, Step::kBeforeTheProof,
                              Step::kAfterTheProof, Step::kNone}) {
    SCOPED_TRACE(static_cast<int>(forgedAt));
    HostOnWire(4);
    std::unique_ptr<TestPeer> client = Peer(6);
    TestPeer forger(TestPeer::At{client->Address()}, 0);
    ASSERT_TRUE(forger.IsOpen());
    const uint32_t address = client->SourceAddress();
    auto forge = [&](Step now) {
      if (now != forgedAt) return;
      Send(forger, HelloMessage(0xF0F0F0F0F0F0F0F0ull));
      ASSERT_EQ(forger.SendRaw(KeyedFrame(HelloMessage(kNonce), CheckKey{kNonce, 42}), hostPort), 0u);
      Send(forger, HelloMessage(0x0F0F0F0F0F0F0F0Full));
    };

    EXPECT_EQ(U16At(Request(*client, JoinRequest()), 4), kJoinAccepted);
    forge(Step::kBeforeTheHello);
    Send(*client, HelloMessage(kNonce));
    std::optional<PeerFrame> answer = AnswerTo(*client, kNonce);
    ASSERT_TRUE(answer) << "the client's hello is answered";
    const CheckKey key{kNonce, LoadU64(answer->body.data() + 16)};
    forge(Step::kBeforeTheKeyedHello);
    ASSERT_EQ(client->SendRaw(KeyedFrame(HelloMessage(kNonce), key), hostPort), 0u);
    answer = AnswerTo(*client, kNonce);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(KeyedUnder(*answer, key)) << "the keyed hello gave the host the key";
    EXPECT_FALSE(FindPeerCheck(address).proven) << "a keyed hello is not yet the proof";
    // The client may still speak plain, waiting for the host's keyed answer.
    Send(*client, CreateRequest("proven"));
    std::optional<PeerFrame> created = NextOfType(*client, MSG_CREATE_PLAYER_REPLY);
    ASSERT_TRUE(created);
    EXPECT_TRUE(KeyedUnder(*created, key));
    forge(Step::kBeforeTheProof);
    ASSERT_EQ(client->SendRaw(KeyedFrame(DataMessage({0x01}), key), hostPort), 0u);
    EXPECT_EQ(Collect(2).size(), 2u) << "the player's notice and its keyed data";
    EXPECT_TRUE(FindPeerCheck(address).proven);
    forge(Step::kAfterTheProof);
    // Proven, the client's key holds and its keyed data still come through.
    ASSERT_EQ(client->SendRaw(KeyedFrame(DataMessage({0x02}), key), hostPort), 0u);
    const std::vector<Incoming> data = Collect(1);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].bytes, Bytes{0x02});
    const PeerCheck held = FindPeerCheck(address);
    EXPECT_TRUE(held.proven);
    EXPECT_EQ(held.key.k1, key.k1);

    if (forgedAt == Step::kNone) {
      ASSERT_EQ(client->SendRaw(KeyedFrame(LeaveRequest(), key), hostPort), 0u);
      ASSERT_TRUE(NextOfType(*client, MSG_LEAVE_SESSION_REPLY));
      EXPECT_EQ(U16At(Request(*client, JoinRequest()), 4), kJoinAccepted);
      ASSERT_EQ(client->SendRaw(KeyedFrame(HelloMessage(kNonce), key), hostPort), 0u);
      EXPECT_FALSE(client->Receive(200)) << "the earlier join's keyed hello is refused";
      EXPECT_FALSE(FindPeerCheck(address).keyed);
    }
    ASSERT_EQ(tarn_CloseSession(), TARN_OK);
  }
}

// A client that joins, creates its player, says hello plainly and keyed,
// takes the host's keyed answer and then sends nothing else but its hello
// with the host's nonce is proven by that hello: a forger's plain leave from
// its address changes nothing. Without that hello (its keyed hellos carry no
// host nonce) it stays unproven, and the same leave ends its entry.
TEST_F(ServerThreadWire, AQuietClientIsProvenByItsHelloWithTheHostsNonce) {
  if (!TestPeer::DistinctLoopbackAddresses()) GTEST_SKIP() << kOneAddressOnly;
  constexpr uint64_t kNonce = 0x0123456789ABCDEFull;
  for (const bool confirms : {true, false}) {
    SCOPED_TRACE(confirms ? "hello with the host's nonce" : "asking hellos only");
    HostOnWire(4);
    std::unique_ptr<TestPeer> client = Peer(6);
    std::unique_ptr<TestPeer> other = Peer(7);
    TestPeer forger(TestPeer::At{client->Address()}, 0);
    ASSERT_TRUE(forger.IsOpen());
    const uint32_t address = client->SourceAddress();
    JoinAndCreate(*client, "quiet");
    Send(*client, HelloMessage(kNonce));
    std::optional<PeerFrame> answer = AnswerTo(*client, kNonce);
    ASSERT_TRUE(answer);
    const CheckKey key{kNonce, LoadU64(answer->body.data() + 16)};
    ASSERT_EQ(client->SendRaw(KeyedFrame(HelloMessage(kNonce), key), hostPort), 0u);
    answer = AnswerTo(*client, kNonce);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(KeyedUnder(*answer, key));
    const Bytes last = confirms ? HelloMessage(kNonce, key.k1) : HelloMessage(kNonce);
    ASSERT_EQ(client->SendRaw(KeyedFrame(last, key), hostPort), 0u);
    answer = AnswerTo(*client, kNonce);
    ASSERT_TRUE(answer) << "answered as any hello";
    EXPECT_TRUE(KeyedUnder(*answer, key));
    EXPECT_EQ(FindPeerCheck(address).proven, confirms);

    Send(forger, LeaveRequest());
    // The host reads its datagrams in order: once another peer's enumeration
    // is answered, the forged leave has been heard.
    EXPECT_EQ(TypeOf(Request(*other, EnumRequest())), MSG_SESSION_INFO);
    EXPECT_EQ(Client(address).inUse, confirms ? 1u : 0u);
    EXPECT_EQ(Client(address).hasPlayer, confirms ? 1u : 0u);
    ASSERT_EQ(tarn_CloseSession(), TARN_OK);
  }
}

}  // namespace
}  // namespace tarn::test
