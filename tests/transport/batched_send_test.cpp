// The flush that never waits for room: a batch that meets a full socket
// holds the rest of its frames, in order, and sends them first once room
// comes; each frame is traced once, when it has gone or failed for good.
// The test hook takes the room away from the library's send socket, a given
// number of datagrams on.
#include "transport/batched_send.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "diagnostics/trace.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "support/library_endpoints.h"
#include "support/test_peer.h"
#include "transport/room_wait_limit.h"
#include "transport/transport_state.h"

namespace tarn {
namespace {

using test::Bytes;

// The hook's room: this many more datagrams of the library's send socket.
std::atomic<uint32_t> roomFor{0};
bool RoomRunsOut(SocketHandle socket) {
  if (socket != transportState.sendSocket) return false;
  uint32_t left = roomFor.load();
  return left == 0 || !roomFor.compare_exchange_strong(left, left - 1);
}

// Message i: its length tells it in the trace. Every ninth is too long for
// a datagram: its send fails for good (10040), in its place among the others.
constexpr uint32_t kTooLong = kMaxUdpPayload + 1;
Bytes Message(uint32_t i) {
  return Bytes(i % 9 == 3 ? kTooLong : 20 + i, static_cast<uint8_t>(i));
}

// A message as the peer's datagrams show it: its length and its bytes' value.
using Arrival = std::pair<size_t, uint8_t>;

// A send line of the trace: the message's length, and the failure's result
// (0: it went).
struct SendLine {
  uint32_t length;
  uint32_t result;
  bool operator==(const SendLine&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const SendLine& l) {
    return out << l.length << "/" << l.result;
  }
};

class HoldingBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    trace_ = std::filesystem::temp_directory_path() /
             ("tarn-batch-" + std::string(info->name()) + "-" + std::to_string(RealClockMs()) + ".log");
    tool::SetEnvironment(kTraceVariable, trace_.string().c_str());
    StartTrace();
    ASSERT_TRUE(peer_.IsOpen());
    endpoints_ = std::make_unique<test::LibraryEndpoints>(peer_.Port());
    ASSERT_EQ(endpoints_->OpenResult(), 0u);
    ASSERT_NE(batch().storage, nullptr);
    // Frames that may be too long for a datagram.
    ASSERT_GE(transportState.packetBufferSize, kTooLong + kPlainHeaderLength);
    batch().roomWait = RoomWait::kHold;
    SetSendRoomFaultForTesting(&RoomRunsOut);
  }
  void TearDown() override {
    SetSendRoomFaultForTesting(nullptr);
    EndRoomWaitLimit();
    batch().roomWait = RoomWait::kWait;
    endpoints_.reset();
    StopTrace();
    tool::SetEnvironment(kTraceVariable, "");
    std::error_code ignored;
    std::filesystem::remove(trace_, ignored);
  }

  static SendBatch& batch() { return EndpointSendBatch(); }

  // Queues messages first to last - 1, each taken, and notes them.
  void Queue(uint32_t first, uint32_t last) {
    for (uint32_t i = first; i < last; ++i) {
      const Bytes m = Message(i);
      EXPECT_TRUE(QueuePlainFrame(batch(), m.data(), static_cast<int32_t>(m.size()), peer_.Address())) << i;
      queued_.push_back(i);
    }
  }

  // The messages the peer has received since the last look, in order.
  std::vector<Arrival> Arrived() {
    std::vector<Arrival> messages;
    while (std::optional<test::PeerFrame> f = peer_.Receive(200)) {
      messages.emplace_back(f->body.size(), f->body.empty() ? 0 : f->body[0]);
    }
    return messages;
  }

  // What the peer receives of the messages: the datagrams of all but the
  // ones too long.
  static std::vector<Arrival> Datagrams(const std::vector<uint32_t>& messages) {
    std::vector<Arrival> arrivals;
    for (uint32_t i : messages) {
      if (Message(i).size() != kTooLong) arrivals.emplace_back(Message(i).size(), static_cast<uint8_t>(i));
    }
    return arrivals;
  }

  void ExpectHolding(bool holding) {
    EXPECT_EQ(batch().blocked, holding);
    EXPECT_EQ(BatchHoldsFrames(batch()), holding);
    EXPECT_EQ(SocketAwaitedForRoom(batch()), holding ? transportState.sendSocket : kNoSocket);
  }

  // Every send line of the trace, in order; the trace is complete once the
  // endpoints have closed.
  std::vector<SendLine> SendLines() {
    endpoints_.reset();
    StopTrace();
    std::ifstream in(trace_);
    const std::regex send(" send .*? ([0-9]+)( failed ([0-9]+))?$");
    std::vector<SendLine> lines;
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
      if (std::regex_search(line, m, send)) {
        lines.push_back({static_cast<uint32_t>(std::stoul(m[1])),
                         m[3].matched ? static_cast<uint32_t>(std::stoul(m[3])) : 0u});
      }
    }
    return lines;
  }

  // The send lines of messages that went, or were too long.
  static std::vector<SendLine> Went(const std::vector<uint32_t>& messages) {
    std::vector<SendLine> lines;
    for (uint32_t i : messages) {
      const auto length = static_cast<uint32_t>(Message(i).size());
      lines.push_back({length, length == kTooLong ? kSocketErrorMessageTooBig : 0u});
    }
    return lines;
  }

  std::filesystem::path trace_;
  test::TestPeer peer_;
  std::unique_ptr<test::LibraryEndpoints> endpoints_;
  std::vector<uint32_t> queued_;
};

TEST_F(HoldingBatch, HoldsWhatFindsNoRoomInOrderAndSendsItFirstOnceRoomComes) {
  struct Case {
    const char* what;
    uint32_t before;  // messages queued before the send that meets no room
    uint32_t room;    // datagrams the socket takes before it has none
    uint32_t after;   // messages queued while the batch holds frames
  };
  const Case cases[] = {
      {"none goes", 10, 0, 5},
      // The batch sends itself once full: 10 go (one of them too long), the
      // other 22 move to the front, and 8 more join them, then 2 fill it.
      {"some go from a full batch", 40, 10, 2},
      {"the last datagram finds none", 6, 5, 20},
  };
  uint32_t next = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    queued_.clear();
    roomFor.store(c.room);
    Queue(next, next + c.before);
    SendQueuedFrames(batch());
    ExpectHolding(true);
    EXPECT_FALSE(batch().roomRanOut);
    const std::vector<Arrival> first = Arrived();
    EXPECT_EQ(first, Datagrams(std::vector<uint32_t>(queued_.begin(), queued_.begin() + c.room)));
    // Queued behind the held frames, and nothing goes around them.
    Queue(next + c.before, next + c.before + c.after);
    SendQueuedFrames(batch());
    ExpectHolding(true);
    EXPECT_TRUE(Arrived().empty());

    SetSendRoomFaultForTesting(nullptr);
    SendQueuedFrames(batch());
    ExpectHolding(false);
    std::vector<Arrival> all = first;
    for (const Arrival& a : Arrived()) all.push_back(a);
    EXPECT_EQ(all, Datagrams(queued_));
    SetSendRoomFaultForTesting(&RoomRunsOut);
    next += c.before + c.after;
  }
  std::vector<uint32_t> every;
  for (uint32_t i = 0; i < next; ++i) every.push_back(i);
  EXPECT_EQ(SendLines(), Went(every));
}

TEST_F(HoldingBatch, AFullBatchThatStillFindsNoRoomRefusesTheFrameAndSendsNothingAroundIt) {
  roomFor.store(0);
  Queue(0, kSendBatchSize);  // the last of them sends the batch, and it holds all
  ExpectHolding(true);
  const Bytes refused = Message(kSendBatchSize);
  EXPECT_FALSE(QueuePlainFrame(batch(), refused.data(), static_cast<int32_t>(refused.size()), peer_.Address()));
  EXPECT_EQ(batch().queued, kSendBatchSize);
  EXPECT_TRUE(Arrived().empty());
  // With room, the same frame makes the held ones go first.
  SetSendRoomFaultForTesting(nullptr);
  Queue(kSendBatchSize, kSendBatchSize + 1);
  SendQueuedFrames(batch());
  ExpectHolding(false);
  EXPECT_EQ(Arrived(), Datagrams(queued_));
  EXPECT_EQ(SendLines(), Went(queued_));
}

TEST_F(HoldingBatch, OnceACloseBeganOrOnTheWayOutNothingIsHeldAndWhatFindsNoRoomFailsForGood) {
  roomFor.store(2);
  Queue(0, 8);
  SendQueuedFrames(batch());
  ExpectHolding(true);
  // The close: the held frames and the new ones are tried once each.
  LimitRoomWaits(RealClockMs());
  roomFor.store(3);
  Queue(8, 12);
  SendQueuedFrames(batch());
  ExpectHolding(false);
  EXPECT_TRUE(batch().roomRanOut);
  // 0 and 1 went before the close, 2, 3 (too long) and 4 after it, and the
  // rest found no room.
  EXPECT_EQ(Arrived(), Datagrams({0, 1, 2, 4}));
  std::vector<SendLine> expected = Went({0, 1, 2, 3, 4});
  for (uint32_t i = 5; i < 12; ++i) expected.push_back({static_cast<uint32_t>(Message(i).size()), kSocketErrorWouldBlock});

  // A thread's last send holds nothing either, limit or none.
  EndRoomWaitLimit();
  batch().roomRanOut = false;
  roomFor.store(1);
  Queue(12, 15);
  SendQueuedFrames(batch());
  ExpectHolding(true);
  SendQueuedFramesOnce(batch());
  ExpectHolding(false);
  EXPECT_TRUE(batch().roomRanOut);
  EXPECT_EQ(Arrived(), Datagrams({12}));
  expected.push_back(Went({12})[0]);
  for (uint32_t i = 13; i < 15; ++i) expected.push_back({static_cast<uint32_t>(Message(i).size()), kSocketErrorWouldBlock});
  EXPECT_EQ(SendLines(), expected);
}

}  // namespace
}  // namespace tarn
