// The batched datagram calls against the one-at-a-time ones on the same
// datagrams.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/socket.h"

namespace tarn {
namespace {

// Sends datagrams over real loopback sockets to one receiver, reads them back singly or in
// batches, and compares payloads, sender ports and the result of each entry. Payloads are computed
// from a seed, so a test can rebuild what it expects instead of keeping it. Nothing is read until
// a round of sending is over, so the receiver's buffer must hold the whole round. The last test
// also steers the send path through a hook whose state lives at file level and must be set before
// the hook is installed.
const uint32_t kLoopback = MakeAddress(127, 0, 0, 1);

// A started socket interface and non-blocking sockets bound to 127.0.0.1:0.
class SocketBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SocketStartup(), 0u);
    for (SocketHandle* s : {&receiver, &senderA, &senderB}) {
      ASSERT_EQ(CreateUdpSocket(s), 0u);
      // The read helpers stop when nothing is waiting; on a blocking socket that last read would
      // hang.
      ASSERT_EQ(SetNonBlocking(*s, true), 0u);
      ASSERT_EQ(BindSocket(*s, kLoopback, 0), 0u);
    }
    // Room for every datagram of a test while none is read.
    SetSocketBufferSize(receiver, SocketBuffer::kReceive, 1 << 20);
    // Binding to port 0 lets the system choose, so the ports are known only after the bind.
    ASSERT_EQ(GetLocalPort(receiver, &receiverPort), 0u);
    ASSERT_EQ(GetLocalPort(senderA, &portA), 0u);
    ASSERT_EQ(GetLocalPort(senderB, &portB), 0u);
  }
  void TearDown() override {
    // An assertion may leave a test while its hook is still installed; clearing it here keeps it
    // from the next test.
    SetSendRoomFaultForTesting(nullptr);
    for (SocketHandle s : {receiver, senderA, senderB}) {
      // If SetUp stopped early, the handles it never reached are still kNoSocket.
      if (s != kNoSocket) CloseSocket(s);
    }
    SocketCleanup();
  }

  struct Sent {
    uint32_t seed;
    int32_t size;
    bool fromB;
  };

  static std::vector<uint8_t> Bytes(uint32_t seed, int32_t size) {
    std::vector<uint8_t> b(static_cast<size_t>(size));
    // Seed 3 gives 39, 40, 41 and so on, modulo 256. As 13 is odd, seeds 0 to 255 all start with
    // different bytes, so swapped datagrams show unless they are empty.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(seed * 13 + i);
    return b;
  }

  void SendAll(const std::vector<Sent>& all) {
    for (const Sent& d : all) {
      const auto b = Bytes(d.seed, d.size);
      ASSERT_EQ(SendDatagram(d.fromB ? senderB : senderA, b.data(), d.size, kLoopback, receiverPort), 0u);
    }
    ASSERT_TRUE(WaitReadable(receiver, 2000));
    // Loopback delivers at once; a moment more lets the last ones in.
    SleepMs(20);
  }

  // The outcome of one read, as both paths report it.
  struct Outcome {
    uint32_t result;
    std::vector<uint8_t> bytes;
    uint32_t address;
    uint16_t port;
    // Compares all four fields, which lets whole vectors of outcomes be compared at once.
    bool operator==(const Outcome&) const = default;
  };

  std::vector<Outcome> ReadOneAtATime(int32_t room) {
    std::vector<Outcome> out;
    std::vector<uint8_t> buffer(static_cast<size_t>(room));
    for (;;) {
      int32_t n = 0;
      uint32_t address = 0;
      uint16_t port = 0;
      const uint32_t r = ReceiveDatagram(receiver, buffer.data(), room, &n, &address, &port);
      // Only an empty socket ends the loop. Any other error becomes an outcome of its own, so a
      // datagram that is too long still takes its place in the sequence.
      if (r == kSocketErrorWouldBlock) return out;
      out.push_back({r, std::vector<uint8_t>(buffer.begin(), buffer.begin() + n), address, port});
    }
  }

  std::vector<Outcome> ReadBatched(int32_t room, uint32_t perCall) {
    std::vector<Outcome> out;
    std::vector<std::vector<uint8_t>> buffers(perCall, std::vector<uint8_t>(static_cast<size_t>(room)));
    std::vector<ReceivedDatagram> entries(perCall);
    for (;;) {
      for (uint32_t i = 0; i < perCall; ++i) {
        // Entries are reset before each call, to values that no correct outcome here has, so a
        // field the call fails to set shows up in the comparison.
        entries[i] = ReceivedDatagram{buffers[i].data(), room, -1, 1, 1, 1};
      }
      const uint32_t filled = ReceiveDatagrams(receiver, entries.data(), perCall);
      EXPECT_LE(filled, perCall);
      for (uint32_t i = 0; i < filled; ++i) {
        const ReceivedDatagram& e = entries[i];
        // The bytes are copied out because the next call reuses the same buffers.
        out.push_back({e.result, std::vector<uint8_t>(e.buffer, e.buffer + e.received), e.address, e.port});
      }
      // A call that fills fewer entries than asked does not end the loop; only one that fills none
      // does.
      if (filled == 0) return out;
    }
  }

  SocketHandle receiver = kNoSocket;
  SocketHandle senderA = kNoSocket;
  SocketHandle senderB = kNoSocket;
  uint16_t receiverPort = 0;
  uint16_t portA = 0;
  uint16_t portB = 0;
};

TEST_F(SocketBatchTest, NothingWaitingFillsNoEntry) {
  uint8_t buffer[16];
  ReceivedDatagram entry{buffer, 16, 0, 0, 0, 0};
  EXPECT_EQ(ReceiveDatagrams(receiver, &entry, 1), 0u);
}

TEST_F(SocketBatchTest, BatchedReadsMatchSingleReadsOnTheSameDatagrams) {
  // 150 datagrams from two senders: empty ones, ones that fill the room
  // exactly and ones longer than the room, among ordinary ones.
  constexpr int32_t kRoom = 600;
  std::vector<Sent> all;
  for (uint32_t i = 0; i < 150; ++i) {
    // Ordinary sizes run from 1 to 500. Later conditions override earlier ones: 0 is empty, 5 is
    // 600 bytes, 7 is 608, and 51, which meets the first two conditions, is 600.
    int32_t size = static_cast<int32_t>(1 + (i * 37) % 500);
    if (i % 17 == 0) size = 0;
    if (i % 23 == 5) size = kRoom;
    if (i % 29 == 7) size = kRoom + 1 + static_cast<int32_t>(i);
    all.push_back({i, size, i % 3 == 0});
  }
  SendAll(all);
  const std::vector<Outcome> single = ReadOneAtATime(kRoom);
  ASSERT_EQ(single.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].size > kRoom) {
      // Only the result is checked here, since the payload does not fit the room. The batched
      // comparison below still holds the other fields equal.
      EXPECT_EQ(single[i].result, kSocketErrorMessageTooBig) << i;
      continue;
    }
    EXPECT_EQ(single[i].result, 0u) << i;
    EXPECT_EQ(single[i].bytes, Bytes(all[i].seed, all[i].size)) << i;
    // The port shows which sender a datagram came from, so the order is checked across both
    // senders.
    EXPECT_EQ(single[i].port, all[i].fromB ? portB : portA) << i;
  }

  // The same datagrams again, batched in calls of several sizes.
  for (uint32_t perCall : {1u, 7u, 64u, 200u}) {
    SCOPED_TRACE(perCall);
    SendAll(all);
    // ReadOneAtATime and ReadBatched both leave the socket empty, so each round starts afresh. 200
    // asks for more than the 150 waiting, and 7 leaves a last partial batch of 3.
    EXPECT_EQ(ReadBatched(kRoom, perCall), single);
  }
}

TEST_F(SocketBatchTest, ABatchTakesNoMoreThanAskedAndLeavesTheRestWaiting) {
  std::vector<Sent> all;
  for (uint32_t i = 0; i < 10; ++i) all.push_back({i, 20, false});
  SendAll(all);
  uint8_t buffers[4][32];
  ReceivedDatagram entries[4];
  for (int i = 0; i < 4; ++i) entries[i] = ReceivedDatagram{buffers[i], 32, 0, 0, 0, 0};
  ASSERT_EQ(ReceiveDatagrams(receiver, entries, 4), 4u);
  EXPECT_EQ(entries[3].received, 20);
  EXPECT_EQ(std::vector<uint8_t>(buffers[3], buffers[3] + 20), Bytes(3, 20));
  // 10 sent less 4 taken leaves 6: the batch neither dropped nor consumed datagrams beyond its
  // entries.
  EXPECT_EQ(ReadOneAtATime(32).size(), 6u);
}

TEST_F(SocketBatchTest, BatchedSendDeliversEveryDatagramInOrderAndReportsEach) {
  std::vector<std::vector<uint8_t>> bodies;
  std::vector<OutgoingDatagram> out;
  // bodies owns the bytes that the entries in out point to, so it must outlive the send.
  for (uint32_t i = 0; i < 100; ++i) bodies.push_back(Bytes(i, static_cast<int32_t>(1 + i * 5)));
  for (uint32_t i = 0; i < 100; ++i) {
    const auto size = static_cast<int32_t>(bodies[i].size());
    // Entry 40 cannot be sent (a negative size); the others go regardless.
    out.push_back({bodies[i].data(), i == 40 ? -1 : size, kLoopback, receiverPort, 99});
  }
  // The call returns the failure of entry 40 although the 99 others are sent. The starting result
  // of 99 shows that each entry's result is written, success included.
  EXPECT_EQ(SendDatagrams(senderA, out.data(), static_cast<uint32_t>(out.size())), kSocketErrorFault);
  for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(out[i].result, i == 40 ? kSocketErrorFault : 0u) << i;

  ASSERT_TRUE(WaitReadable(receiver, 2000));
  SleepMs(20);
  const std::vector<Outcome> got = ReadOneAtATime(1024);
  ASSERT_EQ(got.size(), 99u);
  // k counts arrivals and i counts entries; after the skipped entry k is one behind, so entry 41
  // is arrival 40.
  size_t k = 0;
  for (uint32_t i = 0; i < 100; ++i) {
    if (i == 40) continue;
    EXPECT_EQ(got[k].bytes, bodies[i]) << i;
    EXPECT_EQ(got[k].port, portA) << i;
    ++k;
  }
}

TEST_F(SocketBatchTest, ALoneDatagramGoesAndFailsAsInAnyBatch) {
  // A batch of one, and one left over after a full system call's worth,
  // each sent or failing (negative size) on its own.
  struct Case {
    uint32_t count;
    int32_t failing;  // the entry with a negative size, or -1
  };
  for (const Case c : {Case{1, -1}, Case{1, 0}, Case{65, -1}, Case{65, 64}}) {
    SCOPED_TRACE(testing::Message() << c.count << " " << c.failing);
    std::vector<std::vector<uint8_t>> bodies;
    std::vector<OutgoingDatagram> out;
    for (uint32_t i = 0; i < c.count; ++i) bodies.push_back(Bytes(i, 8));
    for (uint32_t i = 0; i < c.count; ++i) {
      const bool fails = static_cast<int32_t>(i) == c.failing;
      out.push_back({bodies[i].data(), fails ? -1 : 8, kLoopback, receiverPort, 99});
    }
    EXPECT_EQ(SendDatagrams(senderA, out.data(), c.count), c.failing >= 0 ? kSocketErrorFault : 0u);
    for (uint32_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(out[i].result, static_cast<int32_t>(i) == c.failing ? kSocketErrorFault : 0u) << i;
    }
    // With the single failing entry nothing is sent, and waiting for the receiver to become
    // readable would fail.
    const uint32_t sent = c.count - (c.failing >= 0 ? 1u : 0u);
    if (sent > 0) {
      ASSERT_TRUE(WaitReadable(receiver, 2000));
    }
    SleepMs(20);
    const std::vector<Outcome> got = ReadOneAtATime(64);
    ASSERT_EQ(got.size(), sent);
    // The failing entry, if there is one, is the last, so arrivals and bodies share their index.
    for (uint32_t i = 0; i < sent; ++i) EXPECT_EQ(got[i].bytes, bodies[i]) << i;
  }
}

// The test hook finds room for this many more datagrams of senderA, and
// then none.
std::atomic<uint32_t> roomFor{0};
SocketHandle roomedSocket = kNoSocket;
// True means no room. With roomFor at 2, two calls for roomedSocket return false and count down to
// 0, and later ones return true. Other sockets are never refused, and a lost exchange counts as no
// room.
bool RoomRunsOut(SocketHandle socket) {
  if (socket != roomedSocket) return false;
  uint32_t left = roomFor.load();
  return left == 0 || !roomFor.compare_exchange_strong(left, left - 1);
}

TEST_F(SocketBatchTest, ASendWhileRoomStopsAtTheFirstDatagramWithoutRoomAndTheRestGoLaterInOrder) {
  // Entry 40 cannot be sent (a negative size): it fails for good and asks
  // the hook as any other entry does.
  constexpr uint32_t kCount = 100;
  constexpr uint32_t kUntouched = 99;
  std::vector<std::vector<uint8_t>> bodies;
  for (uint32_t i = 0; i < kCount; ++i) bodies.push_back(Bytes(i, static_cast<int32_t>(1 + i * 3)));
  // 40 stops right at the entry that cannot be sent, 41 just after it; 0 and kCount are the ends,
  // where nothing or everything is settled.
  for (const uint32_t room : {0u, 1u, 40u, 41u, 70u, kCount}) {
    SCOPED_TRACE(room);
    std::vector<OutgoingDatagram> out;
    for (uint32_t i = 0; i < kCount; ++i) {
      const auto size = static_cast<int32_t>(bodies[i].size());
      out.push_back({bodies[i].data(), i == 40 ? -1 : size, kLoopback, receiverPort, kUntouched});
    }
    // The socket and its count are set before the hook is installed, so its first call already
    // sees this round's values.
    roomedSocket = senderA;
    roomFor.store(room);
    SetSendRoomFaultForTesting(&RoomRunsOut);
    const uint32_t settled = SendDatagramsWhileRoom(senderA, out.data(), kCount);
    // Settled means sent or failed for good: with room for 41, entry 40 counts although only 40
    // datagrams left.
    EXPECT_EQ(settled, room);
    for (uint32_t i = 0; i < kCount; ++i) {
      // With room for 40, entries 0 to 39 succeed, 40 reports that it would block, and 41 onwards
      // keep 99 because they were never tried.
      const uint32_t expected = i < room ? (i == 40 ? kSocketErrorFault : 0u)
                                         : (i == room ? kSocketErrorWouldBlock : kUntouched);
      EXPECT_EQ(out[i].result, expected) << i;
    }
    // The rest, once the socket has room again, through the batched call.
    SetSendRoomFaultForTesting(nullptr);
    // Resumes at the entry that found no room. When all were settled, the count is 0 and so is the
    // expected return.
    EXPECT_EQ(SendDatagramsWhileRoom(senderA, out.data() + settled, kCount - settled), kCount - settled);
    if (settled < kCount) {
      // Entry 40, refused for lack of room in the round of 40, now gets its lasting failure.
      EXPECT_EQ(out[settled].result, settled == 40 ? kSocketErrorFault : 0u);
    }

    ASSERT_TRUE(WaitReadable(receiver, 2000));
    SleepMs(20);
    const std::vector<Outcome> got = ReadOneAtATime(1024);
    // 99 arrive wherever the first call stopped, so the split neither loses nor repeats a
    // datagram.
    ASSERT_EQ(got.size(), kCount - 1);
    for (uint32_t i = 0, k = 0; i < kCount; ++i) {
      if (i != 40) {
        EXPECT_EQ(got[k++].bytes, bodies[i]) << i;
      }
    }
  }
}

}  // namespace
}  // namespace tarn
