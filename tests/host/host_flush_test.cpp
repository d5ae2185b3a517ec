// The host's flush of hostOutgoing: batched and one at a time, the same
// datagrams in the same order, and every message to the sink while one is
// set.
#include <gtest/gtest.h>

#include "host/host_send.h"
#include "host/server_thread.h"
#include "hosted_session.h"
#include "state/library_state.h"
#include "support/flush_comparison.h"

namespace tarn::test {
namespace {

using HostFlush = FlushComparison;

TEST_F(HostFlush, BatchedSendsWhatOneAtATimeSendsInTheSameOrder) {
  ASSERT_EQ(tarn_EnableServerCompression(1), TARN_OK);
  const Arrivals single = CompareBatchedWithSingle(State().host.link.outgoing, FlushHostOutgoing);
  // The mixture took every path: plain, compressed, and the uncompressed
  // extended frame of a header word that would be 0.
  EXPECT_GT(CountFrames(single, false, false), 0u);
  EXPECT_GT(CountFrames(single, true, true), 0u);
  EXPECT_GT(CountFrames(single, true, false), 0u);
}

TEST_F(HostFlush, TheSinkSeesEveryMessageInOrderAndTheWireNone) {
  SetHostFrameSinkForTesting(&FrameCapture::Sink);
  MessageRing& ring = State().host.link.outgoing;
  ring_ = &ring;
  CreateRing(ring);
  const std::vector<QueuedMessage> all = FlushMixture(PeerAddresses());
  const Arrivals arrivals = QueueAndFlush(ring, FlushHostOutgoing, all);
  SetHostFrameSinkForTesting(nullptr);
  const std::vector<SentFrame> seen = FrameCapture::Take();
  ASSERT_EQ(seen.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(seen[i].address, all[i].address) << i;
    EXPECT_EQ(seen[i].bytes, all[i].bytes) << i;
  }
  for (const auto& list : arrivals) EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace tarn::test
