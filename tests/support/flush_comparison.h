// A flush of queued messages run twice over the same messages, batched and
// one at a time, with what reaches the peers and the trace's send lines
// captured for a comparison. The library opens with the shipped plug-in
// loaded and the trace on; its state is process-wide: one fixture at a time.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/trace.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "queue/message_ring.h"
#include "support/test_peer.h"
#include "tarn/tarn.h"
#include "transport/batched_send.h"
#include "transport/compressor.h"
#include "transport/transport_state.h"

namespace tarn::test {

// One queued message: its bytes, the tag it is queued with (the destination
// address) and whether a datagram of it must reach the peer.
struct QueuedMessage {
  Bytes bytes;
  uint32_t address;
  bool arrives;
};

// What one peer received, in order.
struct Arrival {
  uint32_t source;
  uint16_t sourcePort;
  Bytes datagram;
  bool operator==(const Arrival&) const = default;
};
using Arrivals = std::vector<std::vector<Arrival>>;  // one list per peer

// The limit the fixture puts on the frames' size (see SetUp).
inline constexpr uint32_t kFlushPacketBufferSize = 65536;

inline Bytes RandomBytes(std::mt19937& random, size_t n) {
  Bytes b(n);
  for (uint8_t& v : b) v = static_cast<uint8_t>(random());
  return b;
}

// A short body whose check value is 0, so that its plain header word would
// be 0: a message followed by its own check value, most significant byte
// first.
inline Bytes ZeroCheckValueBody() {
  Bytes body = {'a', 'b', 'c'};
  const uint32_t check = ReferenceCheckValue(body.data(), body.size());
  for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<uint8_t>(check >> shift));
  return body;
}

// Seventy ordinary messages to the peers in turn (more than two batches, and
// more than one batched system call takes), some of them compressible, with
// the special cases among them: a body whose header word would be 0 (short
// and long), a message above the frame size limit, one that fits the limit
// but is too long for a datagram (its send fails between others of the same
// system call), and messages to address 0, compressible or not.
inline std::vector<QueuedMessage> FlushMixture(const std::vector<uint32_t>& peers) {
  std::mt19937 random(7);
  std::vector<QueuedMessage> all;
  for (uint32_t i = 0; i < 70; ++i) {
    const uint32_t to = peers[i % peers.size()];
    const size_t size = 4 + (i * 37) % 300;
    all.push_back({i % 5 == 0 ? Bytes(size + 100, static_cast<uint8_t>(i)) : RandomBytes(random, size),
                   to, true});
  }
  Bytes lowBitsClear = RandomBytes(random, 40);
  for (size_t i = 0; i < 32; ++i) lowBitsClear[i] &= 0xFE;
  const auto at = [&all](size_t index, QueuedMessage m) {
    all.insert(all.begin() + static_cast<std::ptrdiff_t>(index), std::move(m));
  };
  at(3, {ZeroCheckValueBody(), peers[0], true});
  at(7, {lowBitsClear, peers.back(), true});
  at(10, {RandomBytes(random, kFlushPacketBufferSize - 20), peers[0], false});  // too long a datagram
  at(20, {RandomBytes(random, kFlushPacketBufferSize), peers[0], false});       // above the limit
  at(31, {Bytes(500, 0x11), 0, false});
  at(45, {RandomBytes(random, 30), 0, false});
  return all;
}

class FlushComparison : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    peers_.push_back(std::make_unique<TestPeer>(2));
    ASSERT_TRUE(peers_[0]->IsOpen());
    if (TestPeer::DistinctLoopbackAddresses()) {
      for (uint8_t x : {uint8_t{3}, uint8_t{4}}) {
        peers_.push_back(std::make_unique<TestPeer>(x, peers_[0]->Port()));
        ASSERT_TRUE(peers_.back()->IsOpen());
      }
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("tarn-flush-" + std::string(info->test_suite_name()) + "-" + std::string(info->name()) + "-" +
            std::to_string(RealClockMs()));
    fs::create_directories(dir_);
    fs::copy_file(TARN_SHIPPED_PLUGIN, dir_ / "CMPRSS01.DLL");
    tool::SetEnvironment(kTraceVariable, (dir_ / "trace.log").string().c_str());
    ASSERT_EQ(tarn_Init(), TARN_OK);
    ASSERT_EQ(tarn_SetPorts(0, peers_[0]->Port()), TARN_OK);
    ASSERT_EQ(tarn_InitTCPIP(nullptr), TARN_OK);
    UnloadCompressor();
    ASSERT_EQ(LoadCompressor(dir_.string()), 0u);
    ASSERT_EQ(transportState.compressionAvailable, 1u);
    ASSERT_NE(EndpointSendBatch().storage, nullptr);
    // Below the ring's longest message, so that one can be above the limit.
    ASSERT_GE(transportState.packetBufferSize, kFlushPacketBufferSize);
    transportState.packetBufferSize = kFlushPacketBufferSize;
  }
  void TearDown() override {
    if (ring_ != nullptr) DestroyRing(*ring_);
    tarn_Close();
    tool::SetEnvironment(kTraceVariable, "");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::vector<uint32_t> PeerAddresses() const {
    std::vector<uint32_t> all;
    for (const auto& p : peers_) all.push_back(p->Address());
    return all;
  }

  // Queues the messages into ring, runs flush and returns what each peer
  // received. Loopback delivers during the send: a short quiet wait ends
  // each peer's list.
  Arrivals QueueAndFlush(MessageRing& ring, void (*flush)(), const std::vector<QueuedMessage>& all) {
    for (const QueuedMessage& m : all) {
      EXPECT_TRUE(PushMessage(m.bytes.data(), static_cast<uint32_t>(m.bytes.size()), ring, m.address));
    }
    flush();
    Arrivals arrivals(peers_.size());
    for (size_t p = 0; p < peers_.size(); ++p) {
      Arrival a;
      while (std::optional<Bytes> d = peers_[p]->ReceiveRaw(300, &a.source, &a.sourcePort)) {
        a.datagram = std::move(*d);
        arrivals[p].push_back(a);
      }
    }
    return arrivals;
  }

  // The mixture flushed batched, then one at a time, caught by the peers as
  // they are.
  std::pair<Arrivals, Arrivals> FlushBothWays(MessageRing& ring, void (*flush)(),
                                              const std::vector<QueuedMessage>& all) {
    EXPECT_TRUE(CreateSendBatch(EndpointSendBatch()));
    Arrivals batched = QueueAndFlush(ring, flush, all);
    DestroySendBatch(EndpointSendBatch());
    return {std::move(batched), QueueAndFlush(ring, flush, all)};
  }

  // Compares the two flushes of the mixture twice: caught at each
  // destination's own peer, which shows the destinations and the order at
  // each, then all at one socket on every address, which shows the order
  // across destinations. Closes the library, so that its trace is complete,
  // compares the send lines of the four flushes and returns the arrivals of
  // the first one-at-a-time flush.
  Arrivals CompareBatchedWithSingle(MessageRing& ring, void (*flush)()) {
    ring_ = &ring;
    CreateRing(ring);
    const std::vector<QueuedMessage> all = FlushMixture(PeerAddresses());
    size_t expected = 0;
    for (const QueuedMessage& m : all) expected += m.arrives ? 1 : 0;

    const auto [batched, single] = FlushBothWays(ring, flush, all);
    EXPECT_EQ(batched, single);
    size_t arrived = 0;
    for (const auto& list : batched) arrived += list.size();
    EXPECT_EQ(arrived, expected);

    const uint16_t port = peers_[0]->Port();
    peers_.clear();
    peers_.push_back(std::make_unique<TestPeer>(TestPeer::EveryAddress{}, port));
    EXPECT_TRUE(peers_[0]->IsOpen());
    const auto [batchedInOrder, singleInOrder] = FlushBothWays(ring, flush, all);
    EXPECT_EQ(batchedInOrder, singleInOrder);
    EXPECT_EQ(batchedInOrder[0].size(), expected);

    DestroyRing(ring);
    tarn_Close();
    const std::vector<std::string> lines = SendLines();
    EXPECT_EQ(lines.size() % 4, 0u);
    const size_t quarter = lines.size() / 4;
    const std::vector<std::string> first(lines.begin(), lines.begin() + quarter);
    for (size_t q = 1; q < 4; ++q) {
      const auto from = lines.begin() + static_cast<std::ptrdiff_t>(q * quarter);
      EXPECT_EQ(std::vector<std::string>(from, from + quarter), first) << "flush " << q;
    }
    // Every arrival and the datagram too long to send.
    EXPECT_GE(first.size(), expected + 1);
    return single;
  }

  // How many of the arrivals are frames of the form.
  static size_t CountFrames(const Arrivals& arrivals, bool extended, bool compressed) {
    size_t n = 0;
    for (const auto& list : arrivals) {
      for (const Arrival& a : list) {
        const std::optional<ParsedFrame> f = ParseFrame(a.datagram);
        if (f && f->intact && f->extended == extended && f->compressed == compressed) ++n;
      }
    }
    return n;
  }

  // The trace's send lines, without their timestamps.
  std::vector<std::string> SendLines() const {
    std::ifstream in(dir_ / "trace.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string ms, role, verb;
      fields >> ms >> role >> verb;
      if (verb == "send") lines.push_back(line.substr(line.find(role, line.find(ms) + ms.size())));
    }
    return lines;
  }

  std::vector<std::unique_ptr<TestPeer>> peers_;
  std::filesystem::path dir_;
  MessageRing* ring_ = nullptr;
};

}  // namespace tarn::test
