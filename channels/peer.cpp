// The engine of one peer: sequence buffers indexed by sequence modulo their
// size, acknowledgements carried by every packet, resends on the measured
// round trip and when later packets are acknowledged past a gap.
#include "peer.h"

#include <algorithm>

namespace tarnch {

Peer::Peer(Transport& transport, PeerConfig config)
    : transport_(transport),
      config_(config),
      roundTrip_(config.roundTrip),
      sentPackets_(kSentWindow),
      nextPacket_(config.firstSequence),
      oldestUnsettled_(config.firstSequence) {}

SendResult Peer::Send(uint8_t channel, Kind kind, std::span<const uint8_t> message, uint32_t now) {
  if (channel >= kChannels || static_cast<uint32_t>(kind) >= kKinds) return SendResult::Invalid;
  const bool split = IsReliable(kind) && message.size() > config_.pieceSize;
  if (message.size() > (split ? kMaxSplitMessage : kMaxMessage)) return SendResult::Invalid;
  const uint8_t index = StreamIndex(channel, kind);
  Stream& stream = streams_[index];
  const uint16_t sequence = stream.nextToSend;
  if (IsReliable(kind)) {
    if (SeqDistance(stream.oldestUnacked, sequence) >= kStreamWindow ||
        queuedBytes_ + message.size() > config_.sendQueueBytes) {
      return SendResult::QueueFull;
    }
    if (stream.sent.empty()) stream.sent.resize(kStreamWindow);
    Outgoing& slot = stream.sent[sequence % kStreamWindow];
    slot.used = true;
    slot.sequence = sequence;
    slot.pieceLength = split ? static_cast<uint16_t>(config_.pieceSize) : 0;
    slot.pieces.assign(split ? PieceCount(message.size(), config_.pieceSize) : 1, Piece{});
    slot.piecesLeft = static_cast<uint32_t>(slot.pieces.size());
    slot.data.assign(message.begin(), message.end());
    queuedBytes_ += message.size();
    ++queuedMessages_;
  }
  ++stream.nextToSend;
  ++figures_.messagesSent;
  if (!IsReliable(kind)) {
    Transmit(index, sequence, message, 0, 0, now);
    return SendResult::Ok;
  }
  Outgoing& slot = stream.sent[sequence % kStreamWindow];
  for (size_t piece = 0; piece < slot.pieces.size(); ++piece) {
    Transmit(index, sequence, slot.data, slot.pieceLength, static_cast<uint16_t>(piece), now);
    slot.pieces[piece].sentAt = now;
    slot.pieces[piece].lastPacket = static_cast<uint16_t>(nextPacket_ - 1);
  }
  return SendResult::Ok;
}

void Peer::Transmit(uint8_t stream, uint16_t messageSequence, std::span<const uint8_t> message,
                    uint16_t pieceLength, uint16_t piece, uint32_t now) {
  const uint16_t sequence = nextPacket_++;
  SentPacket& record = sentPackets_[sequence % kSentWindow];
  // The slot's earlier packet was never settled: it counts as lost (its
  // message, if reliable, still resends on its time-out).
  if (record.used && !record.settled) ++figures_.packetsLost;
  record = SentPacket{true, false, false, IsReliable(static_cast<Kind>(stream % kKinds)), stream,
                      sequence, messageSequence, piece, now};
  if (SeqDistance(oldestUnsettled_, sequence) >= kSentWindow) {
    oldestUnsettled_ = static_cast<uint16_t>(sequence - kSentWindow + 1);
  }
  Packet packet;
  packet.sequence = sequence;
  packet.acks = receivedPackets_.Current();
  packet.hasMessage = true;
  packet.channel = static_cast<uint8_t>(stream / kKinds);
  packet.kind = static_cast<Kind>(stream % kKinds);
  packet.messageSequence = messageSequence;
  packet.message = message;
  if (pieceLength != 0) {
    const size_t offset = size_t{piece} * pieceLength;
    packet.pieceIndex = piece;
    packet.pieceLength = pieceLength;
    packet.totalSize = static_cast<uint32_t>(message.size());
    packet.message = message.subspan(offset, std::min<size_t>(pieceLength, message.size() - offset));
  }
  EncodePacket(packet, scratch_);
  ackPending_ = false;
  ++figures_.packetsSent;
  figures_.bytesSent += packet.message.size();
  transport_.SendPacket(scratch_);
}

void Peer::SendAcksAlone() {
  Packet packet;
  packet.acks = receivedPackets_.Current();
  EncodePacket(packet, scratch_);
  ackPending_ = false;
  transport_.SendPacket(scratch_);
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
      deliveries_.push_back(Delivery{true, 0, Kind::Unreliable, {bytes.begin(), bytes.end()}});
      return;
    case Decoded::Malformed:
      ++figures_.dropped;
      return;
    case Decoded::Packet:
      break;
  }
  if (packet.acks) OnAcks(*packet.acks, now);
  if (!packet.hasMessage) return;
  ++figures_.packetsReceived;
  const bool duplicate = receivedPackets_.Seen(packet.sequence);
  // An unreliable message in a packet too old to tell from a duplicate is
  // stale anyway.
  const bool tooOld = !receivedPackets_.Acknowledgeable(packet.sequence);
  bool taken = false;
  if (IsReliable(packet.kind)) {
    taken = TakeMessage(packet);
  } else if (!duplicate && !tooOld) {
    taken = TakeMessage(packet);
  } else {
    ++figures_.dropped;
    taken = duplicate;
  }
  if (!taken) return;
  receivedPackets_.Record(packet.sequence);
  if (!ackPending_) {
    ackPending_ = true;
    ackPendingSince_ = now;
  }
}

bool Peer::TakeMessage(const Packet& packet) {
  Stream& stream = streams_[StreamIndex(packet.channel, packet.kind)];
  const uint16_t s = packet.messageSequence;
  const size_t size = packet.message.size();
  switch (packet.kind) {
    case Kind::Unreliable:
      if (receivedBytes_ + size > config_.receiveBytes) break;
      Deliver(packet.channel, packet.kind, packet.message);
      return true;
    case Kind::Sequenced:
      // nextToReceive is one past the latest handed up: anything older, or
      // that one again, is dropped.
      if (stream.anyReceived && !SeqNewer(s, static_cast<uint16_t>(stream.nextToReceive - 1))) break;
      if (receivedBytes_ + size > config_.receiveBytes) break;
      stream.anyReceived = true;
      stream.nextToReceive = static_cast<uint16_t>(s + 1);
      Deliver(packet.channel, packet.kind, packet.message);
      return true;
    case Kind::Reliable:
    case Kind::ReliableOrdered: {
      const uint16_t ahead = SeqDistance(stream.nextToReceive, s);
      if (ahead >= 0x8000) {  // before the window: handed up long ago
        ++figures_.dropped;
        return true;
      }
      if (ahead >= kStreamWindow) break;
      if (stream.received.empty()) stream.received.resize(kStreamWindow);
      Incoming& slot = stream.received[s % kStreamWindow];
      if (slot.have) {
        ++figures_.dropped;
        return true;
      }
      std::span<const uint8_t> whole = packet.message;
      if (packet.pieceLength != 0) {
        bool complete = false;
        if (!TakePiece(packet, slot, complete)) return false;
        if (!complete) return true;
        whole = slot.data;
      } else if (!slot.pieces.empty()) {
        // Pieces of this message are being put together: a whole one that
        // disagrees with them would leave the room they reserved taken.
        ++figures_.dropped;
        return false;
      } else if (receivedBytes_ + size > config_.receiveBytes) {
        break;
      }
      slot.have = true;
      const bool inTurn = ahead == 0;
      if (packet.kind == Kind::Reliable || inTurn) {
        Deliver(packet.channel, packet.kind, whole);
        if (packet.pieceLength != 0) {
          receivedBytes_ -= slot.data.size();
          slot.data = {};
        }
      } else if (packet.pieceLength == 0) {
        slot.data.assign(packet.message.begin(), packet.message.end());
        receivedBytes_ += size;
      }
      // Step past every message now received; in an ordered stream each is
      // handed up in turn.
      while (true) {
        Incoming& next = stream.received[stream.nextToReceive % kStreamWindow];
        if (!next.have) break;
        if (packet.kind == Kind::ReliableOrdered && stream.nextToReceive != s) {
          receivedBytes_ -= next.data.size();
          Deliver(packet.channel, packet.kind, next.data);
        }
        next = Incoming{};
        ++stream.nextToReceive;
      }
      return true;
    }
  }
  ++figures_.dropped;
  return false;
}

bool Peer::TakePiece(const Packet& packet, Incoming& slot, bool& whole) {
  if (slot.pieces.empty()) {
    // The first piece to arrive reserves the whole message's room.
    if (receivedBytes_ + packet.totalSize > config_.receiveBytes) {
      ++figures_.dropped;
      return false;
    }
    receivedBytes_ += packet.totalSize;
    slot.data.assign(packet.totalSize, 0);
    slot.pieces.assign(PieceCount(packet.totalSize, packet.pieceLength), false);
    slot.piecesLeft = static_cast<uint32_t>(slot.pieces.size());
    slot.pieceLength = packet.pieceLength;
  } else if (slot.data.size() != packet.totalSize || slot.pieceLength != packet.pieceLength) {
    ++figures_.dropped;  // pieces of one message that disagree
    return false;
  }
  if (slot.pieces[packet.pieceIndex]) {
    ++figures_.dropped;
    return true;
  }
  slot.pieces[packet.pieceIndex] = true;
  std::copy(packet.message.begin(), packet.message.end(),
            slot.data.begin() + static_cast<std::ptrdiff_t>(size_t{packet.pieceIndex} * packet.pieceLength));
  whole = --slot.piecesLeft == 0;
  return true;
}

void Peer::Deliver(uint8_t channel, Kind kind, std::span<const uint8_t> data) {
  receivedBytes_ += data.size();
  ++figures_.messagesReceived;
  figures_.bytesReceived += data.size();
  deliveries_.push_back(Delivery{false, channel, kind, {data.begin(), data.end()}});
}

Delivery Peer::PopDelivery() {
  Delivery d = std::move(deliveries_.front());
  deliveries_.pop_front();
  receivedBytes_ -= d.data.size();
  return d;
}

void Peer::OnAcks(const Acks& acks, uint32_t now) {
  for (uint32_t i = 0; i <= 32; ++i) {
    if (i > 0 && ((acks.bits >> (i - 1)) & 1u) == 0) continue;
    OnAcked(static_cast<uint16_t>(acks.latest - i), now);
  }
  DeclareLost(now);
}

void Peer::OnAcked(uint16_t sequence, uint32_t now) {
  // Only a packet sent and still remembered: acknowledgements of anything
  // else (never sent, or long forgotten) change nothing.
  const uint16_t age = SeqDistance(sequence, nextPacket_);
  if (age == 0 || age > kSentWindow) return;
  SentPacket& record = sentPackets_[sequence % kSentWindow];
  if (!record.used || record.sequence != sequence) return;
  if (record.settled && !record.lost) return;
  if (record.lost) {
    --figures_.packetsLost;  // acknowledged after all
  } else {
    roundTrip_.Sample(now - record.sentAt);
  }
  record.settled = true;
  record.lost = false;
  ++figures_.packetsAcked;
  if (!anyAcked_ || SeqNewer(sequence, highestAcked_)) {
    anyAcked_ = true;
    highestAcked_ = sequence;
  }
  if (!record.reliable) return;
  Stream& stream = streams_[record.stream];
  Outgoing& message = stream.sent[record.messageSequence % kStreamWindow];
  if (!message.used || message.sequence != record.messageSequence) return;
  Piece& piece = message.pieces[record.piece];
  if (piece.acked) return;
  piece.acked = true;
  if (--message.piecesLeft > 0) return;
  queuedBytes_ -= message.data.size();
  --queuedMessages_;
  message = Outgoing{};
  while (stream.oldestUnacked != stream.nextToSend &&
         !stream.sent[stream.oldestUnacked % kStreamWindow].used) {
    ++stream.oldestUnacked;
  }
}

void Peer::DeclareLost(uint32_t now) {
  if (!anyAcked_) return;
  // Every packet kPacketThreshold or more before the highest acknowledged
  // and not acknowledged itself is lost; its message goes again at once
  // unless it has been sent again since.
  while (SeqNewer(highestAcked_, oldestUnsettled_) &&
         SeqDistance(oldestUnsettled_, highestAcked_) >= kPacketThreshold) {
    SentPacket& record = sentPackets_[oldestUnsettled_ % kSentWindow];
    const uint16_t sequence = oldestUnsettled_++;
    if (!record.used || record.sequence != sequence || record.settled) continue;
    record.settled = true;
    record.lost = true;
    ++figures_.packetsLost;
    if (!record.reliable) continue;
    Stream& stream = streams_[record.stream];
    Outgoing& message = stream.sent[record.messageSequence % kStreamWindow];
    if (message.used && message.sequence == record.messageSequence &&
        !message.pieces[record.piece].acked && message.pieces[record.piece].lastPacket == sequence) {
      Resend(record.stream, message, record.piece, now);
    }
  }
}

void Peer::Resend(uint8_t stream, Outgoing& message, uint16_t piece, uint32_t now) {
  ++figures_.resends;
  Transmit(stream, message.sequence, message.data, message.pieceLength, piece, now);
  message.pieces[piece].sentAt = now;
  message.pieces[piece].lastPacket = static_cast<uint16_t>(nextPacket_ - 1);
}

void Peer::Drive(uint32_t now) {
  bool expired = false;
  const uint32_t rto = roundTrip_.RtoMs();
  for (uint8_t index = 0; index < kChannels * kKinds; ++index) {
    Stream& stream = streams_[index];
    if (stream.sent.empty()) continue;
    for (uint16_t s = stream.oldestUnacked; s != stream.nextToSend; ++s) {
      Outgoing& message = stream.sent[s % kStreamWindow];
      if (!message.used) continue;
      for (size_t piece = 0; piece < message.pieces.size(); ++piece) {
        if (message.pieces[piece].acked || now - message.pieces[piece].sentAt < rto) continue;
        Resend(index, message, static_cast<uint16_t>(piece), now);
        expired = true;
      }
    }
  }
  // One back-off per expiry, however many messages it sent again.
  if (expired) roundTrip_.BackOff();
  if (ackPending_ && now - ackPendingSince_ >= config_.ackDelayMs) SendAcksAlone();
}

uint32_t Peer::MsUntilDue(uint32_t now) const {
  uint32_t soonest = kNothingDue;
  const auto consider = [&](uint32_t since, uint32_t wait) {
    const uint32_t waited = now - since;
    soonest = std::min(soonest, waited >= wait ? 0u : wait - waited);
  };
  if (ackPending_) consider(ackPendingSince_, config_.ackDelayMs);
  const uint32_t rto = roundTrip_.RtoMs();
  for (const Stream& stream : streams_) {
    if (stream.sent.empty()) continue;
    for (uint16_t s = stream.oldestUnacked; s != stream.nextToSend; ++s) {
      const Outgoing& message = stream.sent[s % kStreamWindow];
      if (!message.used) continue;
      for (const Piece& piece : message.pieces) {
        if (!piece.acked) consider(piece.sentAt, rto);
      }
    }
  }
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
  return f;
}

}  // namespace tarnch
