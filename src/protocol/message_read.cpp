// Field readers over taken messages. Every reader checks type and received
// length itself, so that no read can pass the received bytes even on a
// message that did not come through TakeMessage.
#include "protocol/message_read.h"

#include "platform/byte_order.h"
#include "protocol/records.h"

namespace tarn {

namespace {

// Turns taken messages into typed views by loading fields at fixed offsets, the body starting at
// byte 4 after the header. Each reader first confirms buffer, type and length through one shared
// test, and the two variable messages then check their claimed size as well. Output is written
// only after the last check, so a refusal leaves it untouched. Numbers are copied out, while GUID,
// password, player data and payload pointers refer into the message buffer.
bool Holds(const TakenMessage& m, uint16_t type, uint32_t length) {
  return m.bytes != nullptr && m.header.type == type && m.received >= length;
}

}  // namespace

bool ReadEnumSessions(const TakenMessage& m, EnumSessionsView* out) {
  if (!Holds(m, MSG_ENUM_SESSIONS, kEnumSessionsLength)) return false;
  out->applicationGuid = m.bytes + 4;
  return true;
}

bool ReadSessionInfo(const TakenMessage& m, SessionDesc* out) {
  if (!Holds(m, MSG_SESSION_INFO, kSessionInfoLength)) return false;
  ReadSessionDescWire(m.bytes + 4, out);
  return true;
}

bool ReadJoinRequest(const TakenMessage& m, JoinRequestView* out) {
  if (!Holds(m, MSG_JOIN_REQUEST, kJoinRequestLength)) return false;
  out->applicationGuid = m.bytes + 4;
  // The 64-byte field runs from 20 to 84, the end of the request, and may hold no zero byte, so it
  // must not be read as a C string.
  out->password = m.bytes + 20;
  return true;
}

bool ReadJoinReply(const TakenMessage& m, JoinReplyView* out) {
  if (!Holds(m, MSG_JOIN_REPLY, kJoinReplyLength)) return false;
  out->status = LoadU16(m.bytes + 4);
  out->reason = LoadU16(m.bytes + 6);
  out->serverPlayerId = LoadU32(m.bytes + 8);
  return true;
}

bool ReadCreatePlayer(const TakenMessage& m, CreatePlayerView* out) {
  if (!Holds(m, MSG_CREATE_PLAYER, kCreatePlayerFixedLength)) return false;
  const uint32_t dataSize = LoadU32(m.bytes + 8 + kPlayerDescDataSizeOffset);
  if (static_cast<uint64_t>(m.received) < static_cast<uint64_t>(kCreatePlayerFixedLength) + dataSize) {
    return false;
  }
  out->sequence = LoadU32(m.bytes + 4);
  ReadPlayerDescWire(m.bytes + 8, &out->desc);
  // Has to follow ReadPlayerDescWire, which sets playerData to null.
  out->desc.playerData = dataSize != 0 ? m.bytes + kCreatePlayerFixedLength : nullptr;
  return true;
}

bool ReadCreatePlayerReply(const TakenMessage& m, CreatePlayerReplyView* out) {
  if (!Holds(m, MSG_CREATE_PLAYER_REPLY, kCreatePlayerReplyLength)) return false;
  out->status = LoadU32(m.bytes + 4);
  out->playerId = LoadU32(m.bytes + 8);
  return true;
}

bool ReadU32Field(const TakenMessage& m, uint32_t* out) {
  switch (m.header.type) {
    case MSG_DESTROY_PLAYER:
    case MSG_DESTROY_PLAYER_REPLY:
    case MSG_LEAVE_SESSION_REPLY:
    case MSG_PLAYER_CREATED:
    case MSG_PLAYER_DESTROYED:
    case MSG_SERVER_SILENT:
      break;
    default:
      return false;
  }
  // The type compares equal to itself here, so this tests only the buffer and the 4 header bytes
  // plus 4 value bytes.
  if (!Holds(m, m.header.type, 8)) return false;
  *out = LoadU32(m.bytes + 4);
  return true;
}

bool ReadData(const TakenMessage& m, DataView* out) {
  if (!Holds(m, MSG_DATA, kDataOverhead)) return false;
  if (m.header.length < kDataOverhead || m.header.length > m.received) return false;
  // Cannot wrap after the check above: a header length of 20 gives 8 payload bytes at 8 to 15,
  // even if 30 bytes were received.
  out->payloadSize = m.header.length - kDataOverhead;
  out->payload = out->payloadSize != 0 ? m.bytes + kDataPayloadOffset : nullptr;
  return true;
}

bool ReadHello(const TakenMessage& m, HelloView* out) {
  static_assert(kHelloLength == kHelloReplyLength, "one layout for both");
  if (!Holds(m, MSG_HELLO, kHelloLength) && !Holds(m, MSG_HELLO_REPLY, kHelloReplyLength)) {
    return false;
  }
  out->version = LoadU16(m.bytes + 4);
  out->clientNonce = LoadU64(m.bytes + 8);
  out->hostNonce = LoadU64(m.bytes + 16);
  return true;
}

bool ReadChallenge(const TakenMessage& m, uint64_t* value) {
  if (!Holds(m, MSG_CHALLENGE, kChallengeLength) && !Holds(m, MSG_CHALLENGE_REPLY, kChallengeReplyLength)) {
    return false;
  }
  *value = LoadU64(m.bytes + 4);
  return true;
}

bool ReadFind(const TakenMessage& m, FindView* out) {
  if (!Holds(m, MSG_FIND_REQUEST, kFindRequestLength) && !Holds(m, MSG_FIND_CHALLENGE, kFindChallengeLength)) {
    return false;
  }
  out->value = LoadU64(m.bytes + 4);
  out->clientNonce = LoadU64(m.bytes + 12);
  return true;
}

bool ReadFindEcho(const TakenMessage& m, FindEchoView* out) {
  if (!Holds(m, MSG_FIND_ECHO, kFindEchoLength)) return false;
  out->value = LoadU64(m.bytes + 4);
  out->applicationGuid = m.bytes + 12;
  return true;
}

}  // namespace tarn
