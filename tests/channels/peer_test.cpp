// Two peers' channel engines joined by a simulated link on the tests' clock:
// loss, duplication and reordering, resend timing, per-channel independence,
// the plain-data flag and the bounds of the send queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <functional>
#include <optional>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include "peer.h"

namespace tarnch {
namespace {

std::vector<uint8_t> Bytes(uint32_t value, size_t size = 8) {
  std::vector<uint8_t> b(size, 0);
  for (size_t i = 0; i < 4 && i < size; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
  return b;
}
uint32_t ValueOf(const std::vector<uint8_t>& b) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && i < b.size(); ++i) v |= uint32_t{b[i]} << (8 * i);
  return v;
}

// One direction of the link: what a peer sent, each with its arrival time.
struct Wire final : Transport {
  struct InFlight {
    uint32_t arrival;
    std::vector<uint8_t> bytes;
  };
  std::vector<InFlight> inFlight;
  std::vector<uint32_t> sentAt;  // the time of every packet that carried a message
  uint32_t now = 0;
  uint32_t delayMs = 20;
  // Decides each packet's fate: 0 lost, 1 once, 2 twice; and extra delay.
  std::function<int(const std::vector<uint8_t>&)> copies = [](const auto&) { return 1; };
  std::function<uint32_t()> jitter = [] { return 0u; };
  // A bottleneck, when bytesPerMs is set: packets leave it one after the
  // other at that rate, and one that would wait in it longer than queueMs is
  // dropped.
  uint32_t bytesPerMs = 0;
  uint32_t queueMs = 100;
  double busyUntil = 0;

  void SendPacket(std::span<const uint8_t> packet) override {
    std::vector<uint8_t> bytes(packet.begin(), packet.end());
    if (bytes.size() > 1 && (bytes[1] & kFlagRecords)) sentAt.push_back(now);
    uint32_t queued = 0;
    if (bytesPerMs != 0) {
      const double start = std::max(busyUntil, static_cast<double>(now));
      if (start - now > queueMs) return;
      busyUntil = start + static_cast<double>(bytes.size()) / bytesPerMs;
      queued = static_cast<uint32_t>(busyUntil - now);
    }
    const int n = copies(bytes);
    for (int i = 0; i < n; ++i) inFlight.push_back({now + delayMs + queued + jitter(), bytes});
  }
  // Gives back what the link kept, so that a test weighs only the peers.
  void Release() {
    std::vector<InFlight>().swap(inFlight);
    std::vector<uint32_t>().swap(sentAt);
  }
  void DeliverDue(Peer& to, uint32_t t) {
    std::vector<InFlight> due;
    std::vector<InFlight> rest;
    for (auto& p : inFlight) (static_cast<int32_t>(t - p.arrival) >= 0 ? due : rest).push_back(std::move(p));
    inFlight = std::move(rest);
    for (auto& p : due) to.OnPacket(p.bytes, t);
  }
};

// Peer a and peer b, each sending on its own wire, driven millisecond by
// millisecond.
struct Pair {
  explicit Pair(PeerConfig config = {}) : a(toB, config), b(toA, config) {}
  Wire toB, toA;
  Peer a, b;
  uint32_t now = 0;
  void Step(uint32_t ms = 1) {
    for (uint32_t i = 0; i < ms; ++i) {
      ++now;
      toB.now = toA.now = now;
      toB.DeliverDue(b, now);
      toA.DeliverDue(a, now);
      a.Drive(now);
      b.Drive(now);
    }
  }
  void SetNow(uint32_t t) { now = toB.now = toA.now = t; }
};

std::vector<Delivery> Drain(Peer& p) {
  std::vector<Delivery> out;
  while (p.HasDelivery()) out.push_back(p.PopDelivery());
  return out;
}

bool CarriesMessage(const std::vector<uint8_t>& bytes) { return bytes.size() > 1 && (bytes[1] & kFlagRecords); }
// The records of a packet the engine sent.
std::vector<Record> RecordsOf(const std::vector<uint8_t>& bytes) {
  Packet packet;
  std::vector<Record> out;
  if (DecodePacket(bytes, packet) != Decoded::Packet) return out;
  std::span<const uint8_t> rest = packet.records;
  Record r;
  while (NextRecord(rest, r)) out.push_back(r);
  return out;
}
// Whether the packet's first record is this message (or a piece of it).
bool StartsWith(const std::vector<uint8_t>& bytes, uint8_t channel, Kind kind, uint16_t sequence) {
  const std::vector<Record> records = RecordsOf(bytes);
  return !records.empty() && records[0].channel == channel && records[0].kind == kind &&
         records[0].messageSequence == sequence;
}

TEST(ChannelDelivery, ReliableOrderedArrivesOnceAndInOrderOverABadLink) {
  struct Case {
    const char* name;
    int lossPercent, duplicatePercent;
    uint32_t jitterMs;
  };
  const Case cases[] = {
      {"loss", 20, 0, 0},
      {"duplication", 0, 30, 0},
      {"reordering", 0, 0, 40},
      {"all at once", 15, 15, 30},
  };
  for (const Case& c : cases) {
    PeerConfig config;
    config.firstSequence = 65400;  // the run crosses the wrap of packet sequences
    Pair pair(config);
    pair.SetNow(0xFFFFF000u);      // and the clock its own
    std::mt19937 random(12345);
    for (Wire* w : {&pair.toA, &pair.toB}) {
      w->copies = [&, c](const auto&) {
        const int roll = static_cast<int>(random() % 100);
        if (roll < c.lossPercent) return 0;
        return roll < c.lossPercent + c.duplicatePercent ? 2 : 1;
      };
      w->jitter = [&, c] { return c.jitterMs == 0 ? 0u : static_cast<uint32_t>(random() % c.jitterMs); };
    }
    constexpr uint32_t kMessages = 600;
    std::vector<uint32_t> gotB, gotA;
    uint32_t sentAB = 0, sentBA = 0;
    for (int ms = 0; ms < 60000 && (gotB.size() < kMessages || gotA.size() < kMessages); ++ms) {
      // Two channels each way; message sequences cross their wrap too.
      for (int k = 0; k < 2; ++k) {
        if (sentAB < kMessages &&
            pair.a.Send(static_cast<uint8_t>(sentAB % 2), Kind::ReliableOrdered, Bytes(sentAB), pair.now) == SendResult::Ok) {
          ++sentAB;
        }
        if (sentBA < kMessages &&
            pair.b.Send(3, Kind::ReliableOrdered, Bytes(sentBA), pair.now) == SendResult::Ok) {
          ++sentBA;
        }
      }
      pair.Step();
      for (const Delivery& d : Drain(pair.b)) gotB.push_back(ValueOf(d.data));
      for (const Delivery& d : Drain(pair.a)) gotA.push_back(ValueOf(d.data));
    }
    // Per channel, every message once and in order.
    std::vector<uint32_t> even, odd;
    for (uint32_t v : gotB) (v % 2 == 0 ? even : odd).push_back(v);
    ASSERT_EQ(even.size(), kMessages / 2) << c.name;
    ASSERT_EQ(odd.size(), kMessages / 2) << c.name;
    for (uint32_t i = 0; i < kMessages / 2; ++i) {
      ASSERT_EQ(even[i], 2 * i) << c.name;
      ASSERT_EQ(odd[i], 2 * i + 1) << c.name;
    }
    ASSERT_EQ(gotA.size(), kMessages) << c.name;
    for (uint32_t i = 0; i < kMessages; ++i) ASSERT_EQ(gotA[i], i) << c.name;
    pair.Step(2000);
    EXPECT_EQ(pair.a.Figures().messagesInFlight, 0u) << c.name;
    EXPECT_EQ(pair.b.Figures().messagesInFlight, 0u) << c.name << " rto " << pair.b.Figures().rtoMs;
    if (c.lossPercent > 0) {
      EXPECT_GT(pair.a.Figures().lossPercent, 0.0) << c.name;
    }
  }
}

TEST(ChannelResend, WaitsTheTimeOutOfTheMeasuredRoundTripAndBacksOff) {
  Pair pair;
  pair.toB.delayMs = pair.toA.delayMs = 50;  // round trip 100 ms
  pair.a.Send(0, Kind::Reliable, Bytes(1), pair.now);
  pair.Step(200);
  ASSERT_EQ(pair.a.Figures().srttMs, 110u);  // 100 ms and the 10 ms the ack waited
  ASSERT_EQ(pair.a.Figures().rtoMs, 340u);     // 110 + 4 * 55 and the ack delay
  // Now nothing reaches b: the message goes again after 340, 680, 1360 ms.
  pair.toB.copies = [](const auto&) { return 0; };
  pair.toB.sentAt.clear();
  pair.a.Send(0, Kind::Reliable, Bytes(2), pair.now);
  pair.Step(2400);
  ASSERT_EQ(pair.toB.sentAt.size(), 4u);
  EXPECT_EQ(pair.toB.sentAt[1] - pair.toB.sentAt[0], 340u);
  EXPECT_EQ(pair.toB.sentAt[2] - pair.toB.sentAt[1], 680u);
  EXPECT_EQ(pair.toB.sentAt[3] - pair.toB.sentAt[2], 1360u);
  EXPECT_EQ(pair.a.Figures().resends, 3u);
}

TEST(ChannelResend, NeverWaitsLessThanTheFloor) {
  Pair pair;
  pair.toB.delayMs = pair.toA.delayMs = 0;
  PeerConfig fast;
  for (uint32_t i = 0; i < 20; ++i) {
    pair.a.Send(0, Kind::Reliable, Bytes(i), pair.now);
    pair.Step(20);
  }
  ASSERT_EQ(pair.a.Figures().rtoMs, fast.roundTrip.floorMs);
  pair.toB.copies = [](const auto&) { return 0; };
  pair.toB.sentAt.clear();
  pair.a.Send(0, Kind::Reliable, Bytes(99), pair.now);
  pair.Step(fast.roundTrip.floorMs + 2);
  ASSERT_EQ(pair.toB.sentAt.size(), 2u);
  EXPECT_EQ(pair.toB.sentAt[1] - pair.toB.sentAt[0], fast.roundTrip.floorMs);
}

TEST(ChannelResend, ResendsAtOnceWhenLaterPacketsAreAcknowledgedPastAGap) {
  Pair pair;
  pair.toB.delayMs = pair.toA.delayMs = 50;
  pair.a.Send(0, Kind::Reliable, Bytes(0), pair.now);
  pair.Step(200);  // a round trip measured: rto 340 ms
  // The first of the next four messages is lost; the others arrive.
  bool first = true;
  pair.toB.copies = [&](const std::vector<uint8_t>& bytes) {
    if (CarriesMessage(bytes) && first) {
      first = false;
      return 0;
    }
    return 1;
  };
  pair.toB.sentAt.clear();
  const uint32_t start = pair.now;
  for (uint32_t i = 1; i <= 4; ++i) {
    pair.a.Send(0, Kind::ReliableOrdered, Bytes(i), pair.now);
    pair.Step();  // one packet each
  }
  pair.Step(200);
  // b's acks for the later three come back after one round trip (plus the
  // ack delay); the lost one goes again then, well before its time-out.
  ASSERT_EQ(pair.toB.sentAt.size(), 5u);
  EXPECT_LE(pair.toB.sentAt[4] - start, 120u);
  std::vector<uint32_t> got;
  for (const Delivery& d : Drain(pair.b)) got.push_back(ValueOf(d.data));
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
}

TEST(ChannelDelivery, ALossOnOneChannelHoldsBackNoOther) {
  Pair pair;
  // The first message on channel 0 is lost.
  pair.toB.copies = [](const std::vector<uint8_t>& bytes) {
    return StartsWith(bytes, 0, Kind::ReliableOrdered, 0) ? 0 : 1;
  };
  // One packet each, so that only the first is lost.
  for (const auto& [channel, kind, value] : {std::tuple{0, Kind::ReliableOrdered, 100u},
                                             {0, Kind::ReliableOrdered, 101u},
                                             {1, Kind::ReliableOrdered, 200u},
                                             {0, Kind::Reliable, 300u}}) {  // same channel, other kind
    pair.a.Send(static_cast<uint8_t>(channel), kind, Bytes(value), pair.now);
    pair.Step();
  }
  pair.Step(21);
  std::vector<uint32_t> got;
  for (const Delivery& d : Drain(pair.b)) got.push_back(ValueOf(d.data));
  EXPECT_EQ(got, (std::vector<uint32_t>{200, 300}));
  pair.toB.copies = [](const auto&) { return 1; };
  pair.Step(2000);
  got.clear();
  for (const Delivery& d : Drain(pair.b)) got.push_back(ValueOf(d.data));
  EXPECT_EQ(got, (std::vector<uint32_t>{100, 101}));
}

TEST(ChannelDelivery, SequencedDropsAnOlderMessageAfterANewer) {
  Pair pair;
  std::vector<std::vector<uint8_t>> held;
  // Message sequence 1 is held back and arrives after 2.
  pair.toB.copies = [&](const std::vector<uint8_t>& bytes) {
    if (StartsWith(bytes, 2, Kind::Sequenced, 1)) {
      held.push_back(bytes);
      return 0;
    }
    return 1;
  };
  for (uint32_t i = 0; i < 3; ++i) {
    pair.a.Send(2, Kind::Sequenced, Bytes(i), pair.now);
    pair.Step();
  }
  pair.Step(22);
  pair.b.OnPacket(held.at(0), pair.now);
  std::vector<uint32_t> got;
  for (const Delivery& d : Drain(pair.b)) got.push_back(ValueOf(d.data));
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(pair.b.Figures().dropped, 1u);
}

TEST(ChannelDelivery, UnreliableDuplicatesAreDroppedAndNothingResends) {
  Pair pair;
  pair.toB.copies = [](const auto&) { return 2; };
  for (uint32_t i = 0; i < 5; ++i) pair.a.Send(4, Kind::Unreliable, Bytes(i), pair.now);
  pair.Step(2000);
  EXPECT_EQ(Drain(pair.b).size(), 5u);
  EXPECT_EQ(pair.a.Figures().resends, 0u);
  EXPECT_EQ(pair.a.Figures().packetsSent, 1u);  // the five shared one packet
}

TEST(ChannelDelivery, AMessageWithoutTheHeaderIsHandedUpAsPlainData) {
  Pair pair;
  const std::vector<uint8_t> plain = {'h', 'e', 'l', 'l', 'o'};
  pair.b.OnPacket(plain, pair.now);
  const std::vector<uint8_t> broken = {kMarker, 0x01, 0, 0};  // the marker, then too short
  pair.b.OnPacket(broken, pair.now);
  auto got = Drain(pair.b);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].plain);
  EXPECT_EQ(got[0].data, plain);
  EXPECT_EQ(pair.b.Figures().dropped, 1u);
  EXPECT_EQ(pair.b.Figures().messagesReceived, 0u);
}

TEST(ChannelAcks, AnAckRidesOnAMessageAndGoesAloneOnlyAfterTheDelay) {
  Pair pair;
  size_t alone = 0;
  pair.toA.copies = [&](const std::vector<uint8_t>& bytes) {
    if (!CarriesMessage(bytes)) ++alone;
    return 1;
  };
  // b answers within the delay: its message carries the ack.
  pair.a.Send(0, Kind::Reliable, Bytes(1), pair.now);
  pair.Step(21);  // it leaves at the next drive and takes 20 ms
  ASSERT_EQ(Drain(pair.b).size(), 1u);
  pair.b.Send(0, Kind::Unreliable, Bytes(2), pair.now);
  pair.Step(100);
  EXPECT_EQ(alone, 0u);
  EXPECT_EQ(pair.a.Figures().messagesInFlight, 0u);
  // b stays silent: one ack goes alone after the delay.
  pair.a.Send(0, Kind::Reliable, Bytes(3), pair.now);
  pair.Step(21 + PeerConfig{}.ackDelayMs - 1);
  EXPECT_EQ(alone, 0u);
  pair.Step(1);
  EXPECT_EQ(alone, 1u);
  pair.Step(100);
  EXPECT_EQ(alone, 1u);
  EXPECT_EQ(pair.a.Figures().messagesInFlight, 0u);
}

TEST(ChannelAcks, AcksOfSequencesNeverSentChangeNothing) {
  Pair pair;
  pair.toB.copies = [](const auto&) { return 0; };
  pair.a.Send(0, Kind::Reliable, Bytes(1), pair.now);
  pair.Step();
  // Forged ack-only packets claiming 33 sequences each, none of them the one
  // sent (sequence 0).
  for (uint16_t latest : {uint16_t{100}, uint16_t{40000}, uint16_t{65535}}) {
    std::vector<uint8_t> bytes;
    BeginPacket(bytes, std::nullopt, Acks{latest, 0xFFFFFFFFu});
    pair.a.OnPacket(bytes, pair.now);
  }
  EXPECT_EQ(pair.a.Figures().messagesInFlight, 1u);
  EXPECT_EQ(pair.a.Figures().srttMs, 0u);
}

TEST(ChannelQueue, ASendBeyondThePeersQueueReportsQueueFull) {
  struct Case {
    const char* name;
    size_t budget, messageSize;
    uint32_t fits;
  };
  const Case cases[] = {
      {"the stream's window", size_t{1} << 20, 8, kStreamWindow},
      {"the byte budget", 10000, 1000, 10},
  };
  for (const Case& c : cases) {
    PeerConfig config;
    config.sendQueueBytes = c.budget;
    Pair pair(config);
    pair.toB.copies = [](const auto&) { return 0; };  // nothing is acknowledged
    for (uint32_t i = 0; i < c.fits; ++i) {
      ASSERT_EQ(pair.a.Send(5, Kind::ReliableOrdered, Bytes(i, c.messageSize), pair.now), SendResult::Ok) << c.name;
    }
    EXPECT_EQ(pair.a.Send(5, Kind::ReliableOrdered, Bytes(0, c.messageSize), pair.now), SendResult::QueueFull) << c.name;
    EXPECT_EQ(pair.a.Figures().messagesInFlight, c.fits) << c.name;
    // Unreliable messages are never held, so never refused.
    EXPECT_EQ(pair.a.Send(5, Kind::Unreliable, Bytes(0, c.messageSize), pair.now), SendResult::Ok) << c.name;
    // Once the link works the queue drains and takes messages again.
    pair.toB.copies = [](const auto&) { return 1; };
    pair.Step(30000);
    EXPECT_EQ(pair.a.Figures().messagesInFlight, 0u) << c.name;
    EXPECT_EQ(pair.a.Send(5, Kind::ReliableOrdered, Bytes(0, c.messageSize), pair.now), SendResult::Ok) << c.name;
  }
}

}  // namespace
}  // namespace tarnch

namespace tarnch {
namespace {

// Random packets behind the marker, with a valid peer beside: nothing
// breaks, what is kept stays within the receive budget, and the real
// traffic still gets through.
TEST(ChannelBadInput, RandomPacketsAreDroppedOrBoundedAndTheLinkGoesOn) {
  PeerConfig config;
  config.receiveBytes = 64 * 1024;
  Pair pair(config);
  std::mt19937 random(7);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 20000; ++i) {
    // A header, then records whose first bytes are mostly well formed and
    // never name channel 7, which stays clean for the check below.
    const auto acks = random() % 2 ? std::optional<Acks>(Acks{static_cast<uint16_t>(random()),
                                                               static_cast<uint32_t>(random())})
                                   : std::nullopt;
    BeginPacket(bytes, random() % 4 ? std::optional<uint16_t>(static_cast<uint16_t>(random())) : std::nullopt,
                acks);
    for (uint32_t r = random() % 4; r > 0; --r) {
      bytes.push_back(static_cast<uint8_t>((random() & 0x78) | (random() % 7)));
      for (auto k = random() % 24; k > 0; --k) bytes.push_back(static_cast<uint8_t>(random()));
    }
    pair.b.OnPacket(bytes, pair.now);
    if (i % 100 == 0) pair.Step();
  }
  EXPECT_GT(pair.b.Figures().dropped, 0u);
  size_t held = 0;
  for (const Delivery& d : Drain(pair.b)) held += d.data.size();
  EXPECT_LE(held, config.receiveBytes);
  // The garbage moved b's packet sequences anywhere; a reliable message on
  // a channel it did not touch still gets through.
  pair.a.Send(7, Kind::Reliable, Bytes(42), pair.now);
  pair.Step(100);
  bool heard = false;
  for (const Delivery& d : Drain(pair.b)) heard = heard || (d.channel == 7 && ValueOf(d.data) == 42);
  EXPECT_TRUE(heard);
}

}  // namespace
}  // namespace tarnch

namespace tarnch {
namespace {

// A message of this size whose bytes tell their own offset and its number.
std::vector<uint8_t> LongMessage(uint32_t number, size_t size) {
  std::vector<uint8_t> m(size);
  for (size_t i = 0; i < size; ++i) m[i] = static_cast<uint8_t>(i * 31 + number);
  return m;
}

TEST(ChannelSplit, LongMessagesArriveWholeAndInOrderOverABadLink) {
  Pair pair;
  std::mt19937 random(99);
  pair.toB.copies = [&](const auto&) {
    const int roll = static_cast<int>(random() % 100);
    return roll < 10 ? 0 : roll < 20 ? 2 : 1;
  };
  pair.toB.jitter = [&] { return static_cast<uint32_t>(random() % 30); };
  const size_t sizes[] = {1201, 5000, 1200, kMaxSplitMessage, 2401, 70000};
  uint32_t sent = 0;
  std::vector<Delivery> got;
  for (int ms = 0; ms < 60000 && got.size() < std::size(sizes); ++ms) {
    if (sent < std::size(sizes) &&
        pair.a.Send(1, Kind::ReliableOrdered, LongMessage(sent, sizes[sent]), pair.now) == SendResult::Ok) {
      ++sent;
    }
    pair.Step();
    for (Delivery& d : Drain(pair.b)) got.push_back(std::move(d));
  }
  ASSERT_EQ(got.size(), std::size(sizes));
  for (uint32_t i = 0; i < std::size(sizes); ++i) {
    EXPECT_TRUE(got[i].data == LongMessage(i, sizes[i])) << "message " << i;
  }
  pair.Step(3000);
  EXPECT_EQ(pair.a.Figures().messagesInFlight, 0u);
}

TEST(ChannelSplit, ALostPieceIsSentAgainAlone) {
  Pair pair;
  // The third of five pieces is lost once.
  bool lost = false;
  pair.toB.copies = [&](const std::vector<uint8_t>& bytes) {
    const std::vector<Record> records = RecordsOf(bytes);
    if (!lost && !records.empty() && records[0].pieceLength != 0 && records[0].pieceIndex == 2) {
      lost = true;
      return 0;
    }
    return 1;
  };
  pair.a.Send(0, Kind::Reliable, LongMessage(0, 5 * 1200), pair.now);
  pair.Step(3000);
  auto got = Drain(pair.b);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].data == LongMessage(0, 5 * 1200));
  EXPECT_EQ(pair.toB.sentAt.size(), 6u);
  EXPECT_EQ(pair.a.Figures().resends, 1u);
  EXPECT_EQ(pair.a.Figures().messagesInFlight, 0u);
}

TEST(ChannelSplit, AMessageBeyondTheReassemblyRoomIsNeitherKeptNorAcknowledged) {
  PeerConfig config;
  config.receiveBytes = 4000;
  Pair pair(config);
  pair.a.Send(0, Kind::ReliableOrdered, LongMessage(0, 5000), pair.now);
  pair.a.Send(0, Kind::ReliableOrdered, LongMessage(1, 3000), pair.now);
  pair.Step(500);
  // The first never fits, so the second (which does, and is acknowledged)
  // waits behind it.
  EXPECT_TRUE(Drain(pair.b).empty());
  EXPECT_EQ(pair.a.Figures().messagesInFlight, 1u);
  EXPECT_EQ(pair.a.Figures().bytesInFlight, 5000u);
  EXPECT_GT(pair.b.Figures().dropped, 0u);
}

// A forged packet that carries message 0 whole while its pieces are being
// reassembled must not take the room those pieces reserved with it: the
// room comes back when the pieces complete, and the next message that fits
// the room still arrives.
TEST(ChannelSplit, AWholeMessageOverPiecesInReassemblyKeepsTheirRoom) {
  struct Sink final : Transport {
    void SendPacket(std::span<const uint8_t>) override {}
  } sink;
  PeerConfig config;
  config.receiveBytes = 4000;
  Peer peer(sink, config);
  const std::vector<uint8_t> whole = LongMessage(0, 3000);
  uint16_t packetSequence = 0;
  std::vector<uint8_t> bytes;
  const auto receive = [&](uint16_t messageSequence, std::span<const uint8_t> message, uint16_t piece,
                           uint16_t pieceLength) {
    Record record;
    record.kind = Kind::ReliableOrdered;
    record.messageSequence = messageSequence;
    record.message = message;
    if (pieceLength != 0) {
      record.pieceIndex = piece;
      record.pieceLength = pieceLength;
      record.totalSize = static_cast<uint32_t>(message.size());
      const size_t offset = size_t{piece} * pieceLength;
      record.message = message.subspan(offset, std::min<size_t>(pieceLength, message.size() - offset));
    }
    BeginPacket(bytes, packetSequence++, std::nullopt);
    AppendRecord(bytes, record, true);
    peer.OnPacket(bytes, 0);
  };
  receive(0, whole, 0, 1000);
  receive(0, std::vector<uint8_t>(10, 7), 0, 0);  // disagrees with the pieces: dropped
  receive(0, whole, 1, 1000);
  receive(0, whole, 2, 1000);
  const std::vector<Delivery> first = Drain(peer);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].data, whole);
  receive(1, LongMessage(1, 3500), 0, 0);
  const std::vector<Delivery> second = Drain(peer);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].data.size(), 3500u);
}

}  // namespace
}  // namespace tarnch

namespace tarnch {
namespace {

// What a waiting application asks: how long until the drive has work.
TEST(ChannelWaiting, TheTimeUntilDueIsTheNextAckOrResend) {
  Pair pair;
  EXPECT_EQ(pair.a.MsUntilDue(pair.now), Peer::kNothingDue);
  pair.toB.copies = [](const auto&) { return 0; };
  pair.a.Send(0, Kind::Reliable, Bytes(1), pair.now);
  EXPECT_EQ(pair.a.MsUntilDue(pair.now), 0u);  // queued: it leaves at the next drive
  pair.Step();
  const uint32_t rto = pair.a.Figures().rtoMs;
  EXPECT_EQ(pair.a.MsUntilDue(pair.now), rto);
  pair.Step(rto - 1);
  EXPECT_EQ(pair.a.MsUntilDue(pair.now), 1u);
  pair.Step(1);  // the resend went, and the time-out doubled
  EXPECT_EQ(pair.a.MsUntilDue(pair.now), 2 * rto);
  // An unreliable message waits for its acknowledgement, an ack owed for
  // the delay; once both are done nothing waits.
  pair.toB.copies = [](const auto&) { return 1; };
  pair.b.Send(0, Kind::Unreliable, Bytes(2), pair.now);
  EXPECT_EQ(pair.b.MsUntilDue(pair.now), 0u);
  pair.Step(21);  // b's message reached a, which now owes an ack
  EXPECT_LE(pair.a.MsUntilDue(pair.now), PeerConfig{}.ackDelayMs);
  pair.Step(10000);
  EXPECT_EQ(pair.a.MsUntilDue(pair.now), Peer::kNothingDue);
  EXPECT_EQ(pair.b.MsUntilDue(pair.now), Peer::kNothingDue);
}

// Deliveries taken slower than they arrive, the queue never empty: each
// comes out whole and in turn while the taken bytes make way.
TEST(ChannelDelivery, DeliveriesTakenOneAtATimeWhileMoreArriveKeepTheirBytesAndOrder) {
  Pair pair;
  uint32_t sent = 0, taken = 0;
  const auto message = [](uint32_t n) {
    std::vector<uint8_t> m = Bytes(n, 20 + n % 200);
    for (size_t i = 4; i < m.size(); ++i) m[i] = static_cast<uint8_t>(n + i);
    return m;
  };
  for (; sent < 100; ++sent) pair.a.Send(1, Kind::ReliableOrdered, message(sent), pair.now);
  for (uint32_t t = 0; t < 600; ++t) {
    if (t % 2 == 0 && sent < 300) pair.a.Send(1, Kind::ReliableOrdered, message(sent++), pair.now);
    pair.Step();
    if (!pair.b.HasDelivery()) continue;
    const Delivery d = pair.b.PopDelivery();
    ASSERT_EQ(d.data, message(taken)) << taken;
    ++taken;
  }
  for (const Delivery& d : Drain(pair.b)) EXPECT_EQ(d.data, message(taken++));
  EXPECT_EQ(taken, sent);
}

// A bulk sender that the window holds back sends nothing until
// acknowledgements make room: the time until due says so, rather than
// waking its caller at once over and over.
TEST(ChannelWaiting, ASenderThatTheWindowHoldsBackWaitsForAcknowledgements) {
  Pair pair;
  pair.toB.delayMs = pair.toA.delayMs = 100;
  std::mt19937 random(3);
  for (Wire* w : {&pair.toA, &pair.toB}) w->copies = [&](const auto&) { return random() % 100 == 0 ? 0 : 1; };
  const std::vector<uint8_t> message(64 * 1024, 0x42);
  uint32_t heldBack = 0;
  for (uint32_t t = 0; t < 5000; ++t) {
    while (pair.a.Send(0, Kind::ReliableOrdered, message, pair.now) == SendResult::Ok) {
    }
    pair.Step();
    Drain(pair.b);
    const uint32_t due = pair.a.MsUntilDue(pair.now);
    const uint64_t sent = pair.a.Figures().packetsSent;
    pair.a.Drive(pair.now);
    if (due == 0) {
      EXPECT_GT(pair.a.Figures().packetsSent, sent) << "at " << pair.now << " ms";
    } else {
      EXPECT_LE(due, pair.a.Figures().rtoMs);
      ++heldBack;
    }
  }
  // Most of the time the window is full and its acknowledgements a round
  // trip away.
  EXPECT_GT(heldBack, 2500u);
}

}  // namespace
}  // namespace tarnch

namespace tarnch {
namespace {

size_t PacketLimit(const PeerConfig& config = {}) {
  return kHeaderSize + kRecordHeaderSize + kPieceFieldsSize + config.pieceSize;
}

TEST(ChannelCoalescing, MessagesOfOneUpdateSharePacketsReliableFirstAndALostOneGoesAgainPacked) {
  Pair pair;
  std::vector<std::vector<uint8_t>> packets;
  bool loseFirst = true;
  pair.toB.copies = [&](const std::vector<uint8_t>& bytes) {
    if (!CarriesMessage(bytes)) return 1;
    packets.push_back(bytes);
    if (loseFirst) {
      loseFirst = false;
      return 0;
    }
    return 1;
  };
  constexpr uint32_t kEach = 40;
  for (uint32_t i = 0; i < kEach; ++i) {
    pair.a.Send(5, Kind::Unreliable, Bytes(1000 + i, 100), pair.now);  // queued first, sent last
    pair.a.Send(static_cast<uint8_t>(i % 3), Kind::ReliableOrdered, Bytes(i, 100), pair.now);
  }
  pair.Step();
  // 80 messages of 100 bytes, 105 bytes a record: 11 to a packet of at most
  // the piece size and its headers.
  ASSERT_EQ(packets.size(), 8u);
  std::vector<Record> all;
  for (const auto& p : packets) {
    EXPECT_LE(p.size(), PacketLimit());
    for (const Record& r : RecordsOf(p)) all.push_back(r);
  }
  ASSERT_EQ(all.size(), 2 * kEach);
  for (uint32_t i = 0; i < 2 * kEach; ++i) EXPECT_EQ(IsReliable(all[i].kind), i < kEach) << i;
  // The first packet was lost: its reliable records go again together, in
  // one packet, once the later packets' acknowledgements come back.
  const size_t lost = RecordsOf(packets[0]).size();
  pair.Step(200);
  ASSERT_EQ(packets.size(), 9u);
  EXPECT_EQ(RecordsOf(packets[8]).size(), lost);
  EXPECT_EQ(pair.a.Figures().resends, lost);
  std::vector<uint32_t> ordered[3];
  size_t unreliable = 0;
  for (const Delivery& d : Drain(pair.b)) {
    if (d.kind == Kind::Unreliable) ++unreliable;
    else ordered[d.channel].push_back(ValueOf(d.data));
  }
  EXPECT_EQ(unreliable, kEach);
  for (uint32_t c = 0; c < 3; ++c) {
    for (size_t k = 0; k < ordered[c].size(); ++k) EXPECT_EQ(ordered[c][k], c + 3 * k);
    EXPECT_EQ(ordered[c].size(), (kEach - c + 2) / 3);
  }
}

// A bulk transfer of 64 KiB reliable-ordered messages: what arrived, and
// the window's least and last values after its first two seconds.
struct Bulk {
  uint64_t bytes = 0;
  uint32_t leastWindow = 0xFFFFFFFFu, lastWindow = 0;
};
Bulk RunBulk(Pair& pair, uint32_t ms) {
  Bulk bulk;
  const std::vector<uint8_t> message(64 * 1024, 0x42);
  for (uint32_t t = 0; t < ms; ++t) {
    while (pair.a.Send(0, Kind::ReliableOrdered, message, pair.now) == SendResult::Ok) {
    }
    pair.Step();
    for (const Delivery& d : Drain(pair.b)) bulk.bytes += d.data.size();
    const uint32_t window = pair.a.Figures().congestionWindow;
    if (t > 2000) bulk.leastWindow = std::min(bulk.leastWindow, window);
    bulk.lastWindow = window;
  }
  return bulk;
}

TEST(ChannelCongestion, RandomLossOfOnePerCentKeepsTheWindowLargeOnALongPath) {
  // Seed 14 loses an acknowledgement at the tail of the first round trips,
  // while the window is small: the packets it covered must not time out
  // and end slow start far below the path's room. It meets one lossy round
  // later on, which takes the window to 7/10 once.
  struct Case {
    uint32_t seed;
    size_t leastWindow;
  };
  for (const auto [seed, leastWindow] : {Case{5, 512u * 1024}, Case{14, 512u * 1024 * 7 / 10}}) {
    Pair pair;
    pair.toB.delayMs = pair.toA.delayMs = 100;  // a round trip of 200 ms
    std::mt19937 random(seed);
    for (Wire* w : {&pair.toA, &pair.toB}) w->copies = [&](const auto&) { return random() % 100 == 0 ? 0 : 1; };
    const Bulk bulk = RunBulk(pair, 10000);
    // A window held to 64 KiB a round trip would bring 0.33 MB/s at most.
    EXPECT_GE(bulk.bytes / 10, 1'300'000u) << "seed " << seed << ", " << pair.a.Figures().lossPercent << "% lost";
    EXPECT_GE(bulk.leastWindow, leastWindow) << "seed " << seed;
    EXPECT_GT(pair.a.Figures().resends, 0u);
  }
}

TEST(ChannelCongestion, ACappedLinkSettlesTheWindowAndATrickleBesideAFloodGetsThroughPromptly) {
  Pair pair;
  pair.toB.delayMs = pair.toA.delayMs = 25;
  pair.toB.bytesPerMs = 1250;  // 10 Mbit/s
  std::mt19937 random(11);
  for (Wire* w : {&pair.toA, &pair.toB}) w->copies = [&](const auto&) { return random() % 100 == 0 ? 0 : 1; };
  std::vector<uint32_t> sentAt;
  std::vector<uint32_t> delays;
  uint32_t leastWindow = 0xFFFFFFFFu, mostWindow = 0;
  for (uint32_t t = 0; t < 20000; ++t) {
    // 2 unreliable messages of 1,000 bytes a millisecond (16 Mbit/s), and a
    // reliable one of 100 bytes every 20 ms.
    for (int k = 0; k < 2; ++k) pair.a.Send(1, Kind::Unreliable, Bytes(t, 1000), pair.now);
    if (t % 20 == 0) {
      ASSERT_EQ(pair.a.Send(0, Kind::ReliableOrdered, Bytes(static_cast<uint32_t>(sentAt.size()), 100), pair.now),
                SendResult::Ok);
      sentAt.push_back(pair.now);
    }
    pair.Step();
    for (const Delivery& d : Drain(pair.b)) {
      if (d.kind != Kind::ReliableOrdered) continue;
      ASSERT_EQ(ValueOf(d.data), delays.size());
      delays.push_back(pair.now - sentAt[delays.size()]);
    }
    if (t > 5000) {
      leastWindow = std::min(leastWindow, pair.a.Figures().congestionWindow);
      mostWindow = std::max(mostWindow, pair.a.Figures().congestionWindow);
    }
  }
  pair.Step(2000);
  for (const Delivery& d : Drain(pair.b)) {
    if (d.kind == Kind::ReliableOrdered) delays.push_back(pair.now - sentAt[delays.size()]);
  }
  ASSERT_EQ(delays.size(), sentAt.size());
  std::sort(delays.begin(), delays.end());
  // The path holds 62.5 KB a round trip, and its queue 100 ms more.
  EXPECT_LE(delays[delays.size() * 99 / 100], 200u);
  EXPECT_LE(mostWindow, 256u * 1024);
  EXPECT_GE(leastWindow, 4 * PacketLimit());
  EXPECT_GT(pair.a.Figures().unreliableDropped, 0u);
}

}  // namespace
}  // namespace tarnch

// Every allocation of this test program, counted, so that a test can weigh
// what the peers keep on the heap.
namespace {
std::atomic<size_t> gLiveBytes{0};
constexpr size_t kSizeHeader = alignof(std::max_align_t);

void* CountedNew(size_t size) {
  void* block = std::malloc(size + kSizeHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(block) = size;
  gLiveBytes.fetch_add(size, std::memory_order_relaxed);
  return static_cast<char*>(block) + kSizeHeader;
}
void CountedDelete(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - kSizeHeader;
  gLiveBytes.fetch_sub(*reinterpret_cast<size_t*>(block), std::memory_order_relaxed);
  std::free(block);
}
}  // namespace

void* operator new(size_t size) { return CountedNew(size); }
void* operator new[](size_t size) { return CountedNew(size); }
void operator delete(void* p) noexcept { CountedDelete(p); }
void operator delete[](void* p) noexcept { CountedDelete(p); }
void operator delete(void* p, size_t) noexcept { CountedDelete(p); }
void operator delete[](void* p, size_t) noexcept { CountedDelete(p); }

namespace tarnch {
namespace {

TEST(ChannelMemory, AnIdlePeerAfterEveryKindOfTrafficKeepsWithinItsShareOfFourKiB) {
  const size_t before = gLiveBytes.load();
  auto pair = std::make_unique<Pair>();
  std::mt19937 random(3);
  for (Wire* w : {&pair->toA, &pair->toB}) {
    w->copies = [&](const auto&) { return random() % 10 == 0 ? 0 : 1; };
    w->jitter = [&] { return static_cast<uint32_t>(random() % 20); };
  }
  for (uint32_t round = 0; round < 40; ++round) {
    for (uint8_t channel = 0; channel < kChannels; ++channel) {
      pair->a.Send(channel, Kind::ReliableOrdered, Bytes(round, 100), pair->now);
      pair->a.Send(channel, Kind::Unreliable, LongMessage(round, 3000), pair->now);
      pair->b.Send(channel, Kind::Reliable, LongMessage(round, 5000), pair->now);
      pair->b.Send(channel, Kind::Sequenced, LongMessage(round, 2000), pair->now);
    }
    pair->Step(7);
    Drain(pair->a);
    Drain(pair->b);
  }
  for (Wire* w : {&pair->toA, &pair->toB}) w->copies = [](const auto&) { return 1; };
  for (int i = 0; i < 60 && pair->a.Figures().messagesInFlight + pair->b.Figures().messagesInFlight > 0; ++i) {
    pair->Step(1000);
    Drain(pair->a);
    Drain(pair->b);
  }
  pair->Step(1000);  // the last acknowledgements settle
  ASSERT_EQ(pair->a.Figures().messagesInFlight + pair->b.Figures().messagesInFlight, 0u);
  ASSERT_GT(pair->a.Figures().resends + pair->b.Figures().resends, 0u);
  pair->toA.Release();
  pair->toB.Release();
  // Both peers' heap charged to one of them, to be sure.
  const size_t heap = gLiveBytes.load() - before - sizeof(Pair);
  EXPECT_LE(sizeof(Peer) + heap, kIdlePeerBytes - kLibraryEntryBytes)
      << "Peer " << sizeof(Peer) << " bytes, heap " << heap;
}

TEST(ChannelMemory, MinutesOfTotalLossStayBoundedFillTheQueueAndTheLinkRecovers) {
  PeerConfig config;
  config.sendQueueBytes = 256 * 1024;
  const size_t before = gLiveBytes.load();
  auto pair = std::make_unique<Pair>(config);
  for (Wire* w : {&pair->toA, &pair->toB}) w->copies = [](const auto&) { return 0; };
  size_t most = 0;
  uint32_t refused = 0, sent = 0;
  for (uint32_t t = 0; t < 5 * 60 * 1000; ++t) {
    if (pair->a.Send(static_cast<uint8_t>(t % kChannels), Kind::ReliableOrdered, Bytes(t, 500), pair->now) ==
        SendResult::QueueFull) {
      ++refused;
    } else {
      ++sent;
    }
    pair->a.Send(0, Kind::Unreliable, Bytes(t, 500), pair->now);
    pair->Step();
    if (t % 1000 == 0) most = std::max(most, gLiveBytes.load() - before);
  }
  EXPECT_GT(refused, 0u);
  EXPECT_EQ(pair->a.Figures().bytesInFlight, sent * 500u);
  EXPECT_LE(most, 2 * config.sendQueueBytes);
  EXPECT_EQ(pair->a.Figures().congestionWindow, 4 * PacketLimit());
  EXPECT_GT(pair->a.Figures().unreliableDropped, 0u);
  // Back up, the peer is not stuck: everything queued arrives.
  std::vector<Delivery> got;
  for (Wire* w : {&pair->toA, &pair->toB}) w->copies = [](const auto&) { return 1; };
  for (int i = 0; i < 60 && pair->a.Figures().messagesInFlight > 0; ++i) {
    pair->Step(1000);
    for (Delivery& d : Drain(pair->b)) {
      if (d.kind == Kind::ReliableOrdered) got.push_back(std::move(d));
    }
  }
  EXPECT_EQ(got.size(), sent);
}

// Pieces of unreliable messages of 2,500 bytes, 1,000 to a piece, as they
// arrive at one peer: what it hands up, and when.
TEST(ChannelSplit, UnreliablePiecesAreHandedUpOnlyWholeAndDroppedWholeWhenOneIsMissing) {
  struct Arrival {
    uint16_t message;
    uint16_t piece;
    uint32_t afterMs = 0;
  };
  struct Case {
    const char* name;
    Kind kind;
    std::vector<Arrival> arrivals;
    std::vector<uint16_t> handedUp;
  };
  const Case cases[] = {
      {"in order", Kind::Unreliable, {{0, 0}, {0, 1}, {0, 2}}, {0}},
      {"out of order", Kind::Unreliable, {{0, 2}, {0, 0}, {0, 1}}, {0}},
      {"duplicated", Kind::Unreliable, {{0, 0}, {0, 0}, {0, 1}, {0, 2}, {0, 2}}, {0}},
      {"two interleaved", Kind::Unreliable, {{1, 0}, {0, 0}, {1, 1}, {0, 1}, {0, 2}, {1, 2}}, {0, 1}},
      {"a piece missing past the time-out", Kind::Unreliable, {{0, 0}, {0, 1}, {0, 2, kPartialTimeoutMs}}, {}},
      {"a piece late but in time", Kind::Unreliable, {{0, 0}, {0, 1}, {0, 2, kPartialTimeoutMs - 1}}, {0}},
      {"beyond the messages in the making", Kind::Unreliable,
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {0, 1}, {0, 2}, {4, 1}, {4, 2}}, {4}},
      {"sequenced: an older one completed after a newer", Kind::Sequenced,
       {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {0, 1}, {0, 2}}, {1}},
      {"sequenced: in turn", Kind::Sequenced, {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {1, 1}, {1, 0}}, {0, 1}},
  };
  for (const Case& c : cases) {
    struct Sink final : Transport {
      void SendPacket(std::span<const uint8_t>) override {}
    } sink;
    Peer peer(sink, PeerConfig{});
    uint32_t now = 0;
    uint16_t packetSequence = 0;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> got;
    for (const Arrival& a : c.arrivals) {
      now += a.afterMs;
      peer.Drive(now);
      const std::vector<uint8_t> whole = LongMessage(a.message, 2500);
      Record record;
      record.channel = 3;
      record.kind = c.kind;
      record.messageSequence = a.message;
      record.pieceIndex = a.piece;
      record.pieceLength = 1000;
      record.totalSize = 2500;
      record.message = std::span<const uint8_t>(whole).subspan(a.piece * 1000u, a.piece == 2 ? 500u : 1000u);
      BeginPacket(bytes, packetSequence++, std::nullopt);
      AppendRecord(bytes, record, true);
      peer.OnPacket(bytes, now);
      for (const Delivery& d : Drain(peer)) {
        ASSERT_EQ(d.data.size(), 2500u) << c.name;
        const uint16_t number = static_cast<uint16_t>(d.data[0]);
        EXPECT_TRUE(d.data == LongMessage(number, 2500)) << c.name;
        got.push_back(number);
      }
    }
    EXPECT_EQ(got, c.handedUp) << c.name;
  }
}

TEST(ChannelSplit, AnUnreliableMessageAboveThePieceSizeCrossesALossyLinkWholeOrNotAtAll) {
  Pair pair;
  std::mt19937 random(21);
  pair.toB.copies = [&](const auto&) { return random() % 20 == 0 ? 0 : 1; };
  constexpr uint32_t kMessages = 100;
  std::vector<Delivery> got;
  for (uint32_t i = 0; i < kMessages; ++i) {
    pair.a.Send(2, Kind::Unreliable, LongMessage(i, 6000), pair.now);
    pair.Step(10);
    for (Delivery& d : Drain(pair.b)) got.push_back(std::move(d));
  }
  pair.Step(2000);
  for (Delivery& d : Drain(pair.b)) got.push_back(std::move(d));
  // Five pieces each: about 0.95^5 of them get through, every one whole.
  EXPECT_GT(got.size(), kMessages / 2) << pair.a.Figures().unreliableDropped << " dropped unsent";
  EXPECT_LT(got.size(), kMessages);
  for (const Delivery& d : got) EXPECT_TRUE(d.data == LongMessage(d.data[0], 6000));
  EXPECT_EQ(pair.a.Figures().resends, 0u);
}

// A split unreliable message leaves whole or not at all, whatever the
// window: on an idle path even one longer than the window goes, as a lone
// packet above it may; beside traffic in flight one that does not fit is
// dropped unsent and counted, none of its pieces spent.
TEST(ChannelSplit, AnUnreliableMessageLongerThanTheWindowRoomLeavesWholeOrNotAtAll) {
  struct Case {
    const char* what;
    size_t inFlightFirst;  // bytes of a reliable message that stays unacknowledged
    size_t size;
    bool delivered;
  };
  const Case cases[] = {
      {"idle path, above the starting window", 0, 40000, true},
      {"idle path, the longest", 0, kMaxMessage, true},
      {"beside traffic in flight, no room", 12000, 20000, false},
      {"beside traffic in flight, room", 1000, 6000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pair pair;
    pair.toA.copies = [](const auto&) { return 0; };  // nothing comes back: what is in flight stays
    if (c.inFlightFirst != 0) {
      ASSERT_EQ(pair.a.Send(0, Kind::Reliable, LongMessage(1, c.inFlightFirst), pair.now), SendResult::Ok);
      pair.Step();
    }
    const uint64_t packetsBefore = pair.a.Figures().packetsSent;
    ASSERT_EQ(pair.a.Send(2, Kind::Unreliable, LongMessage(7, c.size), pair.now), SendResult::Ok);
    pair.Step(5);
    pair.Step(pair.toB.delayMs);
    std::vector<Delivery> got;
    for (Delivery& d : Drain(pair.b)) {
      if (d.channel == 2) got.push_back(std::move(d));
    }
    const size_t pieces = PieceCount(c.size, PeerConfig{}.pieceSize);
    if (c.delivered) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_TRUE(got[0].data == LongMessage(7, c.size));
      EXPECT_EQ(pair.a.Figures().unreliableDropped, 0u);
    } else {
      EXPECT_TRUE(got.empty());
      EXPECT_EQ(pair.a.Figures().unreliableDropped, 1u);
      EXPECT_LT(pair.a.Figures().packetsSent - packetsBefore, pieces) << "pieces of it were spent";
    }
  }
}

}  // namespace
}  // namespace tarnch
