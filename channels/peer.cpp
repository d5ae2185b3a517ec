// The engine of one peer: messages queued by Send leave at the next Drive,
// several to a packet; every packet carries the acknowledgements; packets
// lost (acknowledged past, or timed out on the measured round trip) have
// their reliable pieces sent again in later packets, all within the
// congestion window.
#include "peer.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace tarnch {
namespace {

// Gives a vector's storage back (assigning {} would keep it).
template <typename T>
void Release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

// The record of a whole message (pieceLength 0), or of one of its pieces.
Record RecordOf(uint8_t stream, uint16_t sequence, std::span<const uint8_t> whole, uint16_t pieceLength,
                size_t piece) {
  Record record;
  record.channel = static_cast<uint8_t>(stream / kKinds);
  record.kind = static_cast<Kind>(stream % kKinds);
  record.messageSequence = sequence;
  record.message = whole;
  if (pieceLength != 0) {
    const size_t offset = piece * pieceLength;
    record.pieceIndex = static_cast<uint16_t>(piece);
    record.pieceLength = pieceLength;
    record.totalSize = static_cast<uint32_t>(whole.size());
    record.message = whole.subspan(offset, std::min<size_t>(pieceLength, whole.size() - offset));
  }
  return record;
}

}  // namespace

// Fills packets one record at a time and sends each once full. The last
// record of a packet drops its length when the packet leaves.
class Peer::PacketBuilder {
 public:
  PacketBuilder(Peer& peer, uint32_t now) : peer_(peer), now_(now), capacity_(peer.PacketCapacity()) {}
  PacketBuilder(const PacketBuilder&) = delete;
  PacketBuilder& operator=(const PacketBuilder&) = delete;
  ~PacketBuilder() { Flush(); }

  // Whether bytes more fit the window beside what is in flight and open.
  bool Fits(size_t bytes) const {
    return open_ ? peer_.congestion_.Room(peer_.wireInFlight_, bytes_.size() + bytes) : peer_.FitsNewPacket(bytes);
  }
  // Whether a message of several packets, bytes in all with their headers,
  // may go whole: within the window beside what is in flight and open, or
  // alone on an idle path, as one packet above the window may.
  bool FitsWhole(size_t bytes, size_t packets) const {
    const size_t open = open_ ? bytes_.size() : 0;
    const bool idle = peer_.wireInFlight_ == 0 && open == 0;
    return (idle || peer_.wireInFlight_ + open + bytes <= peer_.congestion_.Window()) &&
           peer_.sentPackets_.Size() + packets < kMostPacketsInFlight;
  }
  // Adds a record to the open packet, or to a new one: false when the window
  // has no room for it. A reliable piece is remembered with its packet,
  // which is peer_.nextPacket_ until it leaves. A piece of a message that
  // FitsWhole let go is added whatever the window says now, so that the
  // message never leaves in part.
  bool Add(const Record& record, const PieceRef* reliable, bool admitted = false) {
    const size_t cost = RecordSize(record, false);
    if (open_ && bytes_.size() + cost > capacity_ + kLengthSize) Flush();
    if (!admitted && !Fits(cost)) return false;
    if (!open_) Begin();
    lastRecordAt_ = bytes_.size();
    AppendRecord(bytes_, record, false);
    peer_.figures_.bytesSent += record.message.size();
    if (reliable != nullptr) {
      peer_.carried_.PushBack(*reliable);
      ++peer_.carriedTotal_;
      ++carried_;
    }
    return true;
  }
  void Flush() {
    if (!open_) return;
    open_ = false;
    bytes_[lastRecordAt_] &= static_cast<uint8_t>(~0x40);  // the length bit
    const auto length = bytes_.begin() + static_cast<std::ptrdiff_t>(lastRecordAt_ + kRecordHeaderSize);
    bytes_.erase(length, length + kLengthSize);
    const auto size = static_cast<uint32_t>(bytes_.size());
    peer_.sentPackets_.PushBack(SentPacket{false, now_, size, carriedStart_, carried_});
    peer_.wireInFlight_ += size;
    ++peer_.nextPacket_;
    peer_.ackPending_ = false;
    peer_.unackedPackets_ = 0;
    ++peer_.figures_.packetsSent;
    peer_.transport_.SendPacket(bytes_);
  }

 private:
  void Begin() {
    if (bytes_.capacity() == 0) bytes_.reserve(capacity_);
    BeginPacket(bytes_, peer_.nextPacket_, peer_.receivedPackets_.Current());
    open_ = true;
    carried_ = 0;
    carriedStart_ = peer_.carriedTotal_;
  }

  Peer& peer_;
  uint32_t now_;
  size_t capacity_;
  std::vector<uint8_t> bytes_;
  bool open_ = false;
  size_t lastRecordAt_ = 0;
  uint32_t carriedStart_ = 0, carried_ = 0;
};

Peer::Peer(Transport& transport, PeerConfig config)
    : transport_(transport),
      config_(config),
      roundTrip_(RoundTripLimits{config.roundTrip.initialMs, config.roundTrip.floorMs, config.roundTrip.capMs,
                                 config.ackDelayMs}),
      congestion_(config.congestion, PacketCapacity(), config.firstSequence),
      nextPacket_(config.firstSequence),
      oldestUnsettled_(config.firstSequence) {}

void Peer::SetPieceSize(size_t bytes) {
  config_.pieceSize = bytes;
  congestion_.SetPacketBytes(PacketCapacity());
}

size_t Peer::PacketCapacity() const {
  return std::min(kLongestTarnMessage, kHeaderSize + kRecordHeaderSize + kPieceFieldsSize + config_.pieceSize);
}

Peer::Buffers& Peer::BuffersOf(Stream& stream) {
  if (!stream.buffers) stream.buffers = std::make_unique<Buffers>();
  return *stream.buffers;
}

void Peer::ReleaseIfIdle(Stream& stream) {
  if (stream.buffers && stream.buffers->sent.Empty() && stream.buffers->received.Empty()) stream.buffers.reset();
}

const Peer::Outgoing* Peer::FindOutgoing(uint8_t index, uint16_t sequence) const {
  const Stream& stream = streams_[index];
  if (!stream.buffers) return nullptr;
  const uint16_t at = SeqDistance(stream.oldestUnacked, sequence);
  if (at >= stream.buffers->sent.Size()) return nullptr;
  const Outgoing& message = stream.buffers->sent[at];
  return message.used ? &message : nullptr;
}

Peer::Outgoing* Peer::FindOutgoing(uint8_t index, uint16_t sequence) {
  return const_cast<Outgoing*>(std::as_const(*this).FindOutgoing(index, sequence));
}

bool Peer::FitsNewPacket(size_t recordBytes) const {
  return congestion_.Room(wireInFlight_, kHeaderSize + recordBytes) && sentPackets_.Size() < kMostPacketsInFlight;
}

std::optional<size_t> Peer::NextReliableCost() const {
  // Drive passes over resends already acknowledged or sent again, and fresh
  // messages acknowledged meanwhile, and stops at the first record that
  // does not fit.
  for (size_t i = 0; i < resends_.Size(); ++i) {
    const PieceRef& ref = resends_[i];
    const Outgoing* message = FindOutgoing(ref.stream, ref.sequence);
    if (message == nullptr || !message->PieceAt(ref.piece).queued || message->PieceAt(ref.piece).acked) continue;
    return RecordSize(PieceRecord(ref.stream, ref.sequence, *message, ref.piece), false);
  }
  for (size_t i = 0; i < fresh_.Size(); ++i) {
    const Fresh& fresh = fresh_[i];
    const Outgoing* message = FindOutgoing(fresh.stream, fresh.sequence);
    if (message == nullptr) continue;
    return RecordSize(PieceRecord(fresh.stream, fresh.sequence, *message, static_cast<uint16_t>(fresh.piecesSent)),
                      false);
  }
  return std::nullopt;
}

Record Peer::PieceRecord(uint8_t stream, uint16_t sequence, const Outgoing& message, uint16_t piece) const {
  return RecordOf(stream, sequence, message.data, message.pieceLength, piece);
}

SendResult Peer::Send(uint8_t channel, Kind kind, std::span<const uint8_t> message, uint32_t) {
  if (channel >= kChannels || static_cast<uint32_t>(kind) >= kKinds) return SendResult::Invalid;
  if (message.size() > LongestMessage(kind)) return SendResult::Invalid;
  const bool split = message.size() > config_.pieceSize;
  const auto pieceLength = static_cast<uint16_t>(split ? config_.pieceSize : 0);
  const uint8_t index = StreamIndex(channel, kind);
  Stream& stream = streams_[index];
  const uint16_t sequence = stream.nextToSend;
  if (IsReliable(kind)) {
    if (SeqDistance(stream.oldestUnacked, sequence) >= kStreamWindow ||
        queuedBytes_ + message.size() > config_.sendQueueBytes) {
      return SendResult::QueueFull;
    }
    Outgoing slot;
    slot.used = true;
    slot.pieceLength = pieceLength;
    if (split) slot.pieces.assign(PieceCount(message.size(), pieceLength), Piece{});
    slot.piecesLeft = static_cast<uint32_t>(slot.PieceTotal());
    slot.data.assign(message.begin(), message.end());
    BuffersOf(stream).sent.PushBack(std::move(slot));
    fresh_.PushBack(Fresh{index, sequence, 0});
    queuedBytes_ += message.size();
    ++queuedMessages_;
  } else {
    unreliable_.push_back(QueuedUnreliable{index, sequence, pieceLength, unreliableBytes_.size(), message.size()});
    unreliableBytes_.insert(unreliableBytes_.end(), message.begin(), message.end());
  }
  ++stream.nextToSend;
  ++figures_.messagesSent;
  return SendResult::Ok;
}

void Peer::Drive(uint32_t now) {
  ExpireTimedOut(now);
  ExpirePartials(now);
  {
    PacketBuilder builder(*this, now);
    bool room = true;
    while (room && !resends_.Empty()) {
      const PieceRef ref = resends_.Front();
      Outgoing* message = FindOutgoing(ref.stream, ref.sequence);
      if (message != nullptr && message->PieceAt(ref.piece).queued && !message->PieceAt(ref.piece).acked) {
        room = builder.Add(PieceRecord(ref.stream, ref.sequence, *message, ref.piece), &ref);
        if (!room) break;
        Piece& piece = message->PieceAt(ref.piece);
        piece.queued = false;
        piece.lastPacket = nextPacket_;
        ++figures_.resends;
      }
      resends_.PopFront();
    }
    while (room && !fresh_.Empty()) {
      Fresh& fresh = fresh_.Front();
      Outgoing* message = FindOutgoing(fresh.stream, fresh.sequence);
      // A message is acknowledged whole only after its every piece went.
      if (message == nullptr) {
        fresh_.PopFront();
        continue;
      }
      const PieceRef ref{fresh.stream, fresh.sequence, static_cast<uint16_t>(fresh.piecesSent)};
      room = builder.Add(PieceRecord(ref.stream, ref.sequence, *message, ref.piece), &ref);
      if (!room) break;
      message->PieceAt(ref.piece).lastPacket = nextPacket_;
      if (++fresh.piecesSent == message->PieceTotal()) fresh_.PopFront();
    }
    // Unreliable messages go whole or not at all, after every reliable one
    // that waits: one without room now is stale by the next update, though
    // a smaller one after it may still fit.
    const size_t pieceCost = kRecordHeaderSize + kLengthSize + kPieceFieldsSize;
    for (const QueuedUnreliable& queued : unreliable_) {
      const std::span<const uint8_t> whole(unreliableBytes_.data() + queued.offset, queued.size);
      const size_t pieces = queued.pieceLength == 0 ? 1 : PieceCount(queued.size, queued.pieceLength);
      const bool fits = pieces == 1 ? builder.Fits(queued.size + pieceCost)
                                    : builder.FitsWhole(queued.size + pieces * (pieceCost + kHeaderSize), pieces);
      if (!room || !fits) {
        ++figures_.unreliableDropped;
        continue;
      }
      for (size_t piece = 0; piece < pieces; ++piece) {
        builder.Add(RecordOf(queued.stream, queued.sequence, whole, queued.pieceLength, piece), nullptr, pieces > 1);
      }
    }
    // A stream of them keeps its storage from one update to the next; an
    // update that finds none gives it back, so an idle peer keeps none.
    if (unreliable_.empty()) {
      Release(unreliable_);
      Release(unreliableBytes_);
    }
    unreliable_.clear();
    unreliableBytes_.clear();
  }
  if (ackPending_ && now - ackPendingSince_ >= config_.ackDelayMs) SendAcksAlone();
}

void Peer::SendAcksAlone() {
  std::vector<uint8_t> bytes;
  BeginPacket(bytes, std::nullopt, receivedPackets_.Current());
  ackPending_ = false;
  unackedPackets_ = 0;
  transport_.SendPacket(bytes);
}

void Peer::ExpireTimedOut(uint32_t now) {
  const uint32_t rto = roundTrip_.RtoMs();
  if (sentPackets_.Empty() || now - sentPackets_.Front().sentAt < rto) return;
  // The oldest packet went unanswered for a whole time-out. When nothing at
  // all was acknowledged meanwhile, the path is taken as empty: every packet
  // in flight is lost and sending starts over from the window's floor.
  // Otherwise the packets were lost at the tail of what was sent, with none
  // after them to show it: the ones that timed out are lost, and their
  // round judges the loss.
  const bool silent = !anyAcked_ || now - lastAckAt_ >= rto;
  for (size_t i = 0; i < sentPackets_.Size(); ++i) {
    if (!silent && now - sentPackets_[i].sentAt < rto) break;
    if (!sentPackets_[i].settled) SettleLost(i);
  }
  PopSettled();
  if (silent) congestion_.OnTimeout(nextPacket_);
  roundTrip_.BackOff();
}

void Peer::SettleLost(size_t i) {
  SentPacket& packet = sentPackets_[i];
  packet.settled = true;
  wireInFlight_ -= packet.bytes;
  ++figures_.packetsLost;
  congestion_.OnLost();
  const auto sequence = static_cast<uint16_t>(oldestUnsettled_ + i);
  for (uint32_t k = 0; k < packet.carried; ++k) {
    const PieceRef ref = carried_[packet.carriedStart + k - carriedFront_];
    Outgoing* message = FindOutgoing(ref.stream, ref.sequence);
    if (message == nullptr) continue;
    Piece& piece = message->PieceAt(ref.piece);
    if (piece.acked || piece.queued || piece.lastPacket != sequence) continue;
    piece.queued = true;
    resends_.PushBack(ref);
  }
}

void Peer::PopSettled() {
  while (!sentPackets_.Empty() && sentPackets_.Front().settled) {
    for (uint32_t k = 0; k < sentPackets_.Front().carried; ++k) carried_.PopFront();
    carriedFront_ += sentPackets_.Front().carried;
    sentPackets_.PopFront();
    ++oldestUnsettled_;
  }
  congestion_.OnSettledUpTo(oldestUnsettled_, nextPacket_);
}

void Peer::OnAcks(const Acks& acks, uint32_t now) {
  // One round trip sample per acknowledgement, from the newest packet that
  // it settles: a burst of packets acknowledged together took one trip,
  // and as many equal samples would shrink the variation to nothing and
  // leave the time-out no margin (every packet has a sequence of its own,
  // resends included, so the sample is clean).
  std::optional<uint32_t> newestSentAt;
  for (uint32_t i = 0; i <= 32; ++i) {
    if (i > 0 && ((acks.bits >> (i - 1)) & 1u) == 0) continue;
    const std::optional<uint32_t> sentAt = OnAcked(static_cast<uint16_t>(acks.latest - i), now);
    if (sentAt && !newestSentAt) newestSentAt = sentAt;
  }
  if (newestSentAt) roundTrip_.Sample(now - *newestSentAt);
  DeclareLost();
}

std::optional<uint32_t> Peer::OnAcked(uint16_t sequence, uint32_t now) {
  // Only a packet sent and not settled yet: acknowledgements of anything
  // else (never sent, or settled already) change nothing.
  const uint16_t at = SeqDistance(oldestUnsettled_, sequence);
  if (at >= sentPackets_.Size()) return std::nullopt;
  SentPacket& packet = sentPackets_[at];
  if (packet.settled) return std::nullopt;
  packet.settled = true;
  wireInFlight_ -= packet.bytes;
  const uint32_t sentAt = packet.sentAt;
  congestion_.OnAcked(packet.bytes, now - packet.sentAt);
  ++figures_.packetsAcked;
  lastAckAt_ = now;
  if (!anyAcked_ || SeqNewer(sequence, highestAcked_)) {
    anyAcked_ = true;
    highestAcked_ = sequence;
  }
  for (uint32_t k = 0; k < packet.carried; ++k) {
    const PieceRef ref = carried_[packet.carriedStart + k - carriedFront_];
    Outgoing* message = FindOutgoing(ref.stream, ref.sequence);
    if (message == nullptr || message->PieceAt(ref.piece).acked) continue;
    message->PieceAt(ref.piece).acked = true;
    if (--message->piecesLeft > 0) continue;
    queuedBytes_ -= message->data.size();
    --queuedMessages_;
    *message = Outgoing{};
    Stream& stream = streams_[ref.stream];
    while (!stream.buffers->sent.Empty() && !stream.buffers->sent.Front().used) {
      stream.buffers->sent.PopFront();
      ++stream.oldestUnacked;
    }
    ReleaseIfIdle(stream);
  }
  return sentAt;
}

void Peer::DeclareLost() {
  if (!anyAcked_) return;
  // Every packet kPacketThreshold or more before the highest acknowledged
  // and not acknowledged itself is lost.
  for (size_t i = 0; i < sentPackets_.Size(); ++i) {
    const auto sequence = static_cast<uint16_t>(oldestUnsettled_ + i);
    if (!SeqNewer(highestAcked_, sequence) || SeqDistance(sequence, highestAcked_) < kPacketThreshold) break;
    if (!sentPackets_[i].settled) SettleLost(i);
  }
  PopSettled();
}

void Peer::OnPacket(std::span<const uint8_t> bytes, uint32_t now) {
  Packet packet;
  switch (DecodePacket(bytes, packet)) {
    case Decoded::Plain:
      if (receivedBytes_ + bytes.size() > config_.receiveBytes) {
        ++figures_.dropped;
        return;
      }
      receivedBytes_ += bytes.size();
      Queue(true, 0, Kind::Unreliable, bytes);
      return;
    case Decoded::Malformed:
      ++figures_.dropped;
      return;
    case Decoded::Packet:
      break;
  }
  if (packet.acks) OnAcks(*packet.acks, now);
  if (!packet.hasRecords) return;
  ++figures_.packetsReceived;
  // Unreliable records in a packet seen before, or too old to tell from one
  // seen before, are dropped; reliable ones know their own duplicates.
  const bool stale = seenPackets_.Seen(packet.sequence) || !seenPackets_.Acknowledgeable(packet.sequence);
  seenPackets_.Record(packet.sequence);
  bool taken = true;
  std::span<const uint8_t> records = packet.records;
  Record record;
  while (NextRecord(records, record)) {
    if (IsReliable(record.kind)) {
      taken = TakeReliable(record) && taken;
    } else if (stale) {
      ++figures_.dropped;
    } else {
      TakeUnreliable(record, now);
    }
  }
  if (!taken) return;
  receivedPackets_.Record(packet.sequence);
  if (!ackPending_) {
    ackPending_ = true;
    ackPendingSince_ = now;
  }
  if (++unackedPackets_ >= kAckEveryPackets) SendAcksAlone();
}

bool Peer::TakeReliable(const Record& record) {
  Stream& stream = streams_[StreamIndex(record.channel, record.kind)];
  const uint16_t s = record.messageSequence;
  const size_t size = record.message.size();
  const uint16_t ahead = SeqDistance(stream.nextToReceive, s);
  if (ahead >= 0x8000) {  // before the window: handed up long ago
    ++figures_.dropped;
    return true;
  }
  if (ahead >= kStreamWindow) {
    ++figures_.dropped;
    return false;
  }
  Ring<Incoming>& received = BuffersOf(stream).received;
  if (received.Size() <= ahead) received.ResizeTo(size_t{ahead} + 1);
  Incoming& slot = received[ahead];
  if (slot.have) {
    ++figures_.dropped;
    return true;
  }
  std::span<const uint8_t> whole = record.message;
  if (record.pieceLength != 0) {
    bool complete = false;
    if (!TakePiece(record, slot, complete)) return false;
    if (!complete) return true;
    whole = slot.data;
  } else if (!slot.pieces.empty()) {
    // Pieces of this message are being put together: a whole one that
    // disagrees with them would leave the room they reserved taken.
    ++figures_.dropped;
    return false;
  } else if (receivedBytes_ + size > config_.receiveBytes) {
    ++figures_.dropped;
    return false;
  }
  slot.have = true;
  const bool inTurn = ahead == 0;
  if (record.kind == Kind::Reliable || inTurn) {
    Deliver(record.channel, record.kind, whole);
    if (record.pieceLength != 0) {
      receivedBytes_ -= slot.data.size();
      Release(slot.data);
    }
  } else if (record.pieceLength == 0) {
    slot.data.assign(record.message.begin(), record.message.end());
    receivedBytes_ += size;
  }
  // Step past every message now received; in an ordered stream each is
  // handed up in turn.
  while (!received.Empty() && received.Front().have) {
    Incoming& next = received.Front();
    if (record.kind == Kind::ReliableOrdered && stream.nextToReceive != s) {
      receivedBytes_ -= next.data.size();
      Deliver(record.channel, record.kind, next.data);
    }
    received.PopFront();
    ++stream.nextToReceive;
  }
  ReleaseIfIdle(stream);
  return true;
}

bool Peer::TakePiece(const Record& record, Incoming& slot, bool& whole) {
  if (slot.pieces.empty()) {
    // The first piece to arrive reserves the whole message's room.
    if (receivedBytes_ + record.totalSize > config_.receiveBytes) {
      ++figures_.dropped;
      return false;
    }
    receivedBytes_ += record.totalSize;
    slot.data.assign(record.totalSize, 0);
    slot.pieces.assign(PieceCount(record.totalSize, record.pieceLength), false);
    slot.piecesLeft = static_cast<uint32_t>(slot.pieces.size());
    slot.pieceLength = record.pieceLength;
  } else if (slot.data.size() != record.totalSize || slot.pieceLength != record.pieceLength) {
    ++figures_.dropped;  // pieces of one message that disagree
    return false;
  }
  if (slot.pieces[record.pieceIndex]) {
    ++figures_.dropped;
    return true;
  }
  slot.pieces[record.pieceIndex] = true;
  std::copy(record.message.begin(), record.message.end(),
            slot.data.begin() + static_cast<std::ptrdiff_t>(size_t{record.pieceIndex} * record.pieceLength));
  whole = --slot.piecesLeft == 0;
  return true;
}

void Peer::TakeUnreliable(const Record& record, uint32_t now) {
  const uint8_t index = StreamIndex(record.channel, record.kind);
  const Stream& stream = streams_[index];
  const uint16_t s = record.messageSequence;
  // nextToReceive is one past the latest sequenced message handed up:
  // anything older, or that one again, is dropped.
  if (record.kind == Kind::Sequenced && stream.anyReceived &&
      !SeqNewer(s, static_cast<uint16_t>(stream.nextToReceive - 1))) {
    ++figures_.dropped;
    return;
  }
  if (record.pieceLength == 0) {
    if (receivedBytes_ + record.message.size() > config_.receiveBytes) {
      ++figures_.dropped;
      return;
    }
    DeliverSequenced(index, record, record.message);
    return;
  }
  auto found = std::find_if(partials_.begin(), partials_.end(),
                            [&](const Partial& p) { return p.stream == index && p.sequence == s; });
  if (found == partials_.end()) {
    // Beyond the partial messages a stream may have, the oldest one goes.
    size_t mine = 0, oldest = 0;
    for (size_t i = 0; i < partials_.size(); ++i) {
      if (partials_[i].stream != index) continue;
      if (mine++ == 0 || now - partials_[i].startedAt > now - partials_[oldest].startedAt) oldest = i;
    }
    if (mine >= kPartialsPerStream) {
      ++figures_.dropped;
      DropPartial(oldest);
    }
    partials_.push_back(Partial{index, s, now, {}});
    found = partials_.end() - 1;
  }
  bool complete = false;
  const bool taken = TakePiece(record, found->pieces, complete);
  const auto at = static_cast<size_t>(found - partials_.begin());
  // A message whose first piece found no room is not in the making.
  if (!taken && found->pieces.pieces.empty()) DropPartial(at);
  if (!complete) return;
  const std::vector<uint8_t> whole = std::move(found->pieces.data);
  receivedBytes_ -= whole.size();
  DropPartial(at);
  DeliverSequenced(index, record, whole);
}

void Peer::DeliverSequenced(uint8_t index, const Record& record, std::span<const uint8_t> data) {
  Deliver(record.channel, record.kind, data);
  if (record.kind != Kind::Sequenced) return;
  Stream& stream = streams_[index];
  stream.anyReceived = true;
  stream.nextToReceive = static_cast<uint16_t>(record.messageSequence + 1);
  // Partial messages older than this one can only be dropped once whole.
  for (size_t i = 0; i < partials_.size();) {
    if (partials_[i].stream == index && !SeqNewer(partials_[i].sequence, record.messageSequence)) {
      ++figures_.dropped;
      DropPartial(i);
    } else {
      ++i;
    }
  }
}

void Peer::DropPartial(size_t i) {
  receivedBytes_ -= partials_[i].pieces.data.size();
  if (i + 1 != partials_.size()) partials_[i] = std::move(partials_.back());
  partials_.pop_back();
  if (partials_.empty()) Release(partials_);
}

void Peer::ExpirePartials(uint32_t now) {
  for (size_t i = 0; i < partials_.size();) {
    if (now - partials_[i].startedAt >= kPartialTimeoutMs) {
      ++figures_.dropped;
      DropPartial(i);
    } else {
      ++i;
    }
  }
}

void Peer::Deliver(uint8_t channel, Kind kind, std::span<const uint8_t> data) {
  receivedBytes_ += data.size();
  ++figures_.messagesReceived;
  figures_.bytesReceived += data.size();
  Queue(false, channel, kind, data);
}

void Peer::Queue(bool plain, uint8_t channel, Kind kind, std::span<const uint8_t> data) {
  deliveries_.PushBack(Waiting{plain, channel, kind, static_cast<uint32_t>(data.size())});
  deliveryBytes_.Append(data);
}

Delivery Peer::PopDelivery() {
  const Waiting w = deliveries_.Front();
  const std::span<const uint8_t> bytes = deliveryBytes_.Front(w.size);
  Delivery d{w.plain, w.channel, w.kind, {bytes.begin(), bytes.end()}};
  ForgetFront();
  return d;
}

void Peer::ForgetFront() {
  const uint32_t size = deliveries_.Front().size;
  deliveries_.PopFront();
  deliveryBytes_.PopFront(size);
  receivedBytes_ -= size;
}

uint32_t Peer::MsUntilDue(uint32_t now) const {
  if (!unreliable_.empty()) return 0;
  // A reliable record that the window has no room for waits for
  // acknowledgements (which wake the caller as they arrive) or a time-out.
  const std::optional<size_t> next = NextReliableCost();
  if (next && FitsNewPacket(*next)) return 0;
  uint32_t soonest = kNothingDue;
  const auto consider = [&](uint32_t since, uint32_t wait) {
    const uint32_t waited = now - since;
    soonest = std::min(soonest, waited >= wait ? 0u : wait - waited);
  };
  if (ackPending_) consider(ackPendingSince_, config_.ackDelayMs);
  if (!sentPackets_.Empty()) consider(sentPackets_[0].sentAt, roundTrip_.RtoMs());
  return soonest;
}

PeerFigures Peer::Figures() const {
  PeerFigures f = figures_;
  f.srttMs = roundTrip_.SmoothedMs();
  f.rttVarMs = roundTrip_.VariationMs();
  f.rtoMs = roundTrip_.RtoMs();
  const uint64_t settled = f.packetsAcked + f.packetsLost;
  f.lossPercent = settled == 0 ? 0.0 : 100.0 * static_cast<double>(f.packetsLost) / static_cast<double>(settled);
  f.messagesInFlight = queuedMessages_;
  f.bytesInFlight = static_cast<uint32_t>(queuedBytes_);
  f.congestionWindow = static_cast<uint32_t>(congestion_.Window());
  return f;
}

}  // namespace tarnch

