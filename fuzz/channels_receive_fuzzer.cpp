// The channel layer's receive path on arbitrary packets: one peer's engine,
// fresh for each input, on a clock that starts just before its wrap. Between
// packets the peer may send reliable-ordered messages of its own and is
// driven, so that the acknowledgements the packets carry, the fast resends
// and the time-outs run against what arrived. After every packet: whatever
// the peer sent decodes as a channel packet no longer than a piece and its
// record headers, its queued bytes stay within the send budget, what waits to be handed up stays
// within the receive budget, every delivery is whole, and per channel the
// reliable-ordered messages come exactly in turn from the first and the
// sequenced ones newer each time.
//
// Input: records of one control byte, a little-endian u16 length and that
// many bytes of packet (the last record takes what is left). Control bits
// 0-2 advance the clock by one of kSteps first; bit 3 has the peer send a
// reliable-ordered message on channel (bits 4-6) first, split into pieces
// when bit 7 is set; bit 7 without bit 3 an unreliable message in pieces.
//
// So that the order of deliveries can be checked, the first two bytes of
// every sequenced or reliable-ordered record's message in the input are
// overwritten with its message sequence (in whichever piece holds them).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_checks.h"
#include "peer.h"
#include "wire.h"

namespace {

using tarn::fuzz::Check;
using namespace tarnch;

constexpr uint32_t kSteps[8] = {0, 1, 5, 20, 100, 1000, 5000, 60000};
constexpr size_t kSmallMessage = 16;
constexpr size_t kSplitMessage = 2500;  // three pieces of the default size

struct Sink final : Transport {
  void SendPacket(std::span<const uint8_t> bytes) override {
    Packet packet;
    Check(bytes.size() <= kHeaderSize + kRecordHeaderSize + kPieceFieldsSize + PeerConfig{}.pieceSize);
    Check(DecodePacket(bytes, packet) == Decoded::Packet);
  }
};

// Writes each record's message sequence over its message's first two bytes,
// where the record holds them.
void Tag(std::vector<uint8_t>& bytes) {
  Packet packet;
  if (DecodePacket(bytes, packet) != Decoded::Packet) return;
  std::span<const uint8_t> records = packet.records;
  Record record;
  while (NextRecord(records, record)) {
    if (record.kind != Kind::Sequenced && record.kind != Kind::ReliableOrdered) continue;
    const size_t at = static_cast<size_t>(record.message.data() - bytes.data());
    const size_t offset = size_t{record.pieceIndex} * record.pieceLength;
    const uint8_t tag[2] = {static_cast<uint8_t>(record.messageSequence),
                            static_cast<uint8_t>(record.messageSequence >> 8)};
    for (size_t k = 0; k < 2; ++k) {
      if (k >= offset && k - offset < record.message.size()) bytes[at + k - offset] = tag[k];
    }
  }
}

struct Order {
  uint16_t nextOrdered[kChannels] = {};
  bool anySequenced[kChannels] = {};
  uint16_t lastSequenced[kChannels] = {};
};

void TakeDeliveries(Peer& peer, const PeerConfig& config, Order& order) {
  size_t held = 0;
  std::vector<Delivery> all;
  while (peer.HasDelivery()) {
    all.push_back(peer.PopDelivery());
    held += all.back().data.size();
  }
  Check(held <= config.receiveBytes);
  for (const Delivery& d : all) {
    if (d.plain) continue;
    Check(d.channel < kChannels);
    Check(d.data.size() <= (IsReliable(d.kind) ? kMaxSplitMessage : kMaxMessage));
    if (d.kind == Kind::ReliableOrdered) {
      // Short messages carry no tag, but still take their turn.
      const uint16_t expected = order.nextOrdered[d.channel]++;
      if (d.data.size() >= 2) Check((d.data[0] | (d.data[1] << 8)) == expected);
    } else if (d.kind == Kind::Sequenced && d.data.size() >= 2) {
      const uint16_t s = static_cast<uint16_t>(d.data[0] | (d.data[1] << 8));
      Check(!order.anySequenced[d.channel] || SeqNewer(s, order.lastSequenced[d.channel]));
      order.anySequenced[d.channel] = true;
      order.lastSequenced[d.channel] = s;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sink sink;
  const PeerConfig config{};
  Peer peer(sink, config);
  Order order;
  uint32_t now = 0xFFFFF000u;
  const std::vector<uint8_t> small(kSmallMessage, 0x5A), split(kSplitMessage, 0xA5);
  size_t at = 0;
  std::vector<uint8_t> packet;
  while (at < size) {
    const uint8_t control = data[at++];
    size_t length = 0;
    if (at + 2 <= size) length = size_t{data[at]} | (size_t{data[at + 1]} << 8);
    at = at + 2 <= size ? at + 2 : size;
    if (length > size - at) length = size - at;
    packet.assign(data + at, data + at + length);
    at += length;

    now += kSteps[control & 7];
    if (control & 0x08) {
      const uint8_t channel = static_cast<uint8_t>((control >> 4) & 7);
      const SendResult sent =
          peer.Send(channel, Kind::ReliableOrdered, (control & 0x80) ? split : small, now);
      Check(sent == SendResult::Ok || sent == SendResult::QueueFull);
    } else if (control & 0x80) {
      const uint8_t channel = static_cast<uint8_t>((control >> 4) & 7);
      Check(peer.Send(channel, Kind::Unreliable, split, now) == SendResult::Ok);
    }
    Tag(packet);
    peer.OnPacket(packet, now);
    peer.Drive(now);
    const PeerFigures figures = peer.Figures();
    Check(figures.bytesInFlight <= config.sendQueueBytes);
    Check(figures.messagesInFlight <= kChannels * kKinds * kStreamWindow);
    Check(figures.congestionWindow >= 4 * (kHeaderSize + kRecordHeaderSize + kPieceFieldsSize + config.pieceSize) &&
          figures.congestionWindow <= config.congestion.mostBytes);
    TakeDeliveries(peer, config, order);
    const uint32_t due = peer.MsUntilDue(now);
    Check(due == Peer::kNothingDue || due <= config.roundTrip.capMs);
  }
  return 0;
}
