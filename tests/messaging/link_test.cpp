// A Link's start: its rings exist exactly while its network thread does,
// and a start that fails leaves neither ring nor thread. Its two send paths,
// at once and through the flush, interleaved, keep each destination's
// order, whatever the role's frames are.
#include "messaging/link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <vector>

#include "platform/byte_order.h"
#include "platform/socket.h"
#include "state/storage.h"
#include "tarn/tarn.h"

namespace tarn {
namespace {

struct TestSendLock;
struct TestPassLock;
Link gLink{LockOutside<TestSendLock>(), LockOutside<TestPassLock>(), "testIncoming",
           "testOutgoing", "testHanded"};

void UntilStopped() {
  while (!StopRequested(gLink.thread)) WaitForWorkOrDue(gLink.thread, kNoSocket, 5, [] { return false; });
  EndLink(gLink);
}

bool FailEveryStart(const LibraryThread&) { return true; }

bool NoRing(const Link& link) {
  return link.incoming.slots == nullptr && link.outgoing.slots == nullptr && link.handed.slots == nullptr;
}

TEST(LinkStart, RingsLiveExactlyAsLongAsTheThread) {
  ASSERT_EQ(StartLink(gLink, UntilStopped, Waker{}, Waker{}), TARN_OK);
  EXPECT_NE(gLink.incoming.slots, nullptr);
  EXPECT_NE(gLink.outgoing.slots, nullptr);
  EXPECT_NE(gLink.handed.slots, nullptr);
  StopLibraryThread(gLink.thread);
  EXPECT_TRUE(NoRing(gLink));
}

TEST(LinkStart, AThreadThatCannotStartLeavesNoRing) {
  SetStartFaultForTesting(FailEveryStart);
  EXPECT_EQ(StartLink(gLink, UntilStopped, Waker{}, Waker{}), TARN_ERR_OUT_OF_MEMORY);
  SetStartFaultForTesting(nullptr);
  EXPECT_FALSE(IsRunning(gLink.thread));
  EXPECT_TRUE(NoRing(gLink));
}

// What left, in the order it left: every entry is appended under the send
// lock, by the direct send or by the flush.
struct Sent {
  uint32_t address;
  uint32_t number;
};
std::vector<Sent> gSent;
std::atomic<uint32_t> gTries{0};
uint32_t gRefuseEvery = 0;  // 0: never; n: every n-th send at once

uint32_t NumberOf(const uint8_t* message) { return LoadU32(message); }

uint32_t SendOrRefuse(const uint8_t* message, uint32_t, uint32_t address) {
  if (gRefuseEvery != 0 && gTries.fetch_add(1) % gRefuseEvery == 0) return kSocketErrorWouldBlock;
  gSent.push_back({address, NumberOf(message)});
  return 0;
}

void QueueSent(SendBatch&, const uint8_t* message, uint32_t, uint32_t address) {
  gSent.push_back({address, NumberOf(message)});
}

void Flushing() {
  while (!StopRequested(gLink.thread)) {
    FlushOutgoing(gLink, QueueSent, [](const SendBatch&) { return false; });
    WaitForWorkOrDue(gLink.thread, kNoSocket, 1, [] { return RingHasMessages(gLink.outgoing); });
  }
  FlushOutgoing(gLink, QueueSent, [](const SendBatch&) { return false; });
  EndLink(gLink);
}

TEST(LinkSend, DirectAndFlushedSendsKeepEachDestinationsOrder) {
  // The flush pops into the network buffer that the library's start makes.
  ASSERT_EQ(tarn_Init(), TARN_OK);
  constexpr uint32_t kMessages = 3000;
  constexpr uint32_t kDestinations = 3;
  for (const uint32_t refuseEvery : {0u, 1u, 5u}) {
    gSent.clear();
    gTries = 0;
    gRefuseEvery = refuseEvery;
    ASSERT_EQ(StartLink(gLink, Flushing, Waker{}, Waker{}), TARN_OK);
    for (uint32_t i = 0; i < kMessages; ++i) {
      uint8_t message[4];
      StoreU32(message, i);
      SendOrQueue(gLink, message, sizeof message, 1 + i % kDestinations, SendOrRefuse);
    }
    StopLibraryThread(gLink.thread);
    ASSERT_EQ(gSent.size(), kMessages) << "refusing every " << refuseEvery;
    std::map<uint32_t, uint32_t> next;
    for (const Sent& sent : gSent) {
      const uint32_t expected = next.count(sent.address) ? next[sent.address] : sent.address - 1;
      ASSERT_EQ(sent.number, expected) << "to " << sent.address << ", refusing every " << refuseEvery;
      next[sent.address] = expected + kDestinations;
    }
  }
  tarn_Close();
}

}  // namespace
}  // namespace tarn
