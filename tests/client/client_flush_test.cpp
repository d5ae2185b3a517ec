// The client's flush of clientOutgoing: batched and one at a time, the same
// datagrams in the same order.
#include <gtest/gtest.h>

#include "client/client_thread.h"
#include "state/library_state.h"
#include "support/flush_comparison.h"

namespace tarn::test {
namespace {

using ClientFlush = FlushComparison;

TEST_F(ClientFlush, BatchedSendsWhatOneAtATimeSendsInTheSameOrder) {
  const Arrivals single = CompareBatchedWithSingle(State().client.link.outgoing, FlushClientOutgoing);
  // A client sends plain frames only, and the uncompressed extended frame of
  // a header word that would be 0.
  EXPECT_GT(CountFrames(single, false, false), 0u);
  EXPECT_EQ(CountFrames(single, true, true), 0u);
  EXPECT_GT(CountFrames(single, true, false), 0u);
}

}  // namespace
}  // namespace tarn::test
