// The message builders: header first, then every field at its offset.
#include "protocol/message_build.h"

#include <cstring>

#include "platform/byte_order.h"
#include "protocol/guid.h"
#include "protocol/message_catalogue.h"
#include "protocol/password.h"
#include "protocol/records.h"

namespace tarn {

namespace {

// Checks the room and writes the header; false when the message does not fit.
bool Begin(uint8_t* out, uint32_t room, uint16_t type, uint32_t length) {
  // The length field has 16 bits, so the limit is checked on the 32-bit length, before the cast
  // below could cut it. Nothing is written when the check fails.
  if (out == nullptr || length > room || length > kMaxMessageLength) return false;
  StoreU16(out, type);
  // The length counts the whole message, these four header bytes included.
  StoreU16(out + 2, static_cast<uint16_t>(length));
  return true;
}

// Shared by the messages that carry one 32-bit value: four header bytes and four of value make the
// 8.
uint32_t BuildU32Message(uint8_t* out, uint32_t room, uint16_t type, uint32_t value) {
  if (!Begin(out, room, type, 8)) return 0;
  StoreU32(out + 4, value);
  return 8;
}

}  // namespace

uint32_t BuildEnumSessions(uint8_t* out, uint32_t room, const uint8_t* applicationGuid) {
  if (applicationGuid == nullptr) return 0;
  if (!Begin(out, room, MSG_ENUM_SESSIONS, kEnumSessionsLength)) return 0;
  CopyGuid(out + 4, applicationGuid);
  return kEnumSessionsLength;
}

uint32_t BuildSessionInfo(uint8_t* out, uint32_t room, const SessionDesc& hosted) {
  if (!Begin(out, room, MSG_SESSION_INFO, kSessionInfoLength)) return 0;
  WriteSessionDescWire(hosted, out + 4);
  // Clears the password in the outgoing copy only, after the record is written, since the other
  // order would put it back; hosted stays untouched. The offset comes from the struct, so the wire
  // record must hold the password at that same place.
  if ((hosted.flags & kSessionPasswordRequired) != 0) {
    std::memset(out + 4 + offsetof(SessionDesc, password), 0, kPasswordSize);
  }
  return kSessionInfoLength;
}

uint32_t BuildJoinRequest(uint8_t* out, uint32_t room, const uint8_t* applicationGuid,
                          const uint8_t* password) {
  if (applicationGuid == nullptr || password == nullptr) return 0;
  if (!Begin(out, room, MSG_JOIN_REQUEST, kJoinRequestLength)) return 0;
  CopyGuid(out + 4, applicationGuid);
  // The password field starts at 20: four header bytes and the 16 of the identifier.
  CopyPasswordForRequest(out + 20, password);
  return kJoinRequestLength;
}

uint32_t BuildJoinReply(uint8_t* out, uint32_t room, uint16_t status, uint16_t reason,
                        PlayerId serverPlayerId) {
  if (!Begin(out, room, MSG_JOIN_REPLY, kJoinReplyLength)) return 0;
  // Two 16-bit fields share one 32-bit slot here, so the player id that follows starts at 8.
  StoreU16(out + 4, status);
  StoreU16(out + 6, reason);
  StoreU32(out + 8, serverPlayerId);
  return kJoinReplyLength;
}

uint32_t BuildCreatePlayer(uint8_t* out, uint32_t room, uint32_t sequence,
                           const PlayerDesc& desc) {
  // Checked before the sum, which could otherwise wrap: a size of 0xFFFFFFF0 plus 144 would give
  // 128 and pass the room check, while the copy would still run for the full size.
  if (desc.playerDataSize > kMaxPlayerDataSize) return 0;
  if (desc.playerDataSize != 0 && desc.playerData == nullptr) return 0;
  const uint32_t length = kCreatePlayerFixedLength + desc.playerDataSize;
  if (!Begin(out, room, MSG_CREATE_PLAYER, length)) return 0;
  StoreU32(out + 4, sequence);
  // The record follows the header and the sequence number, and the player data comes straight
  // after the fixed part.
  WritePlayerDescWire(desc, out + 8);
  // playerData may be null when the size is 0, and memcpy must not be given a null pointer even
  // for no bytes.
  if (desc.playerDataSize != 0) {
    std::memcpy(out + kCreatePlayerFixedLength, desc.playerData, desc.playerDataSize);
  }
  return length;
}

uint32_t BuildCreatePlayerReply(uint8_t* out, uint32_t room, uint32_t status, PlayerId playerId) {
  if (!Begin(out, room, MSG_CREATE_PLAYER_REPLY, kCreatePlayerReplyLength)) return 0;
  StoreU32(out + 4, status);
  StoreU32(out + 8, playerId);
  return kCreatePlayerReplyLength;
}

uint32_t BuildDestroyPlayer(uint8_t* out, uint32_t room, PlayerId playerId) {
  return BuildU32Message(out, room, MSG_DESTROY_PLAYER, playerId);
}

uint32_t BuildDestroyPlayerReply(uint8_t* out, uint32_t room, uint32_t status) {
  return BuildU32Message(out, room, MSG_DESTROY_PLAYER_REPLY, status);
}

uint32_t BuildLeaveSession(uint8_t* out, uint32_t room) {
  // The header is the whole message, so there is nothing to store after Begin.
  return Begin(out, room, MSG_LEAVE_SESSION, kLeaveSessionLength) ? kLeaveSessionLength : 0;
}

uint32_t BuildLeaveSessionReply(uint8_t* out, uint32_t room, uint32_t status) {
  return BuildU32Message(out, room, MSG_LEAVE_SESSION_REPLY, status);
}

uint32_t BuildPlayerCreated(uint8_t* out, uint32_t room, PlayerId playerId) {
  return BuildU32Message(out, room, MSG_PLAYER_CREATED, playerId);
}

uint32_t BuildPlayerDestroyed(uint8_t* out, uint32_t room, PlayerId playerId) {
  return BuildU32Message(out, room, MSG_PLAYER_DESTROYED, playerId);
}

uint32_t BuildSessionClosed(uint8_t* out, uint32_t room) {
  return Begin(out, room, MSG_SESSION_CLOSED, kSessionClosedLength) ? kSessionClosedLength : 0;
}

// seconds travels as the value of a plain 32-bit message, with no range check.
uint32_t BuildServerSilent(uint8_t* out, uint32_t room, uint32_t seconds) {
  return BuildU32Message(out, room, MSG_SERVER_SILENT, seconds);
}

uint32_t BuildData(uint8_t* out, uint32_t room, const uint8_t* payload, uint32_t n) {
  // The limit on n also keeps the sum below from wrapping.
  if (payload == nullptr || n == 0 || n > kMaxDataPayload) return 0;
  // The overhead is the header and one zero word on each side of the payload. For n = 5 the length
  // is 17: payload at 8 to 12, closing zeros at 13 to 16.
  const uint32_t length = n + kDataOverhead;
  if (!Begin(out, room, MSG_DATA, length)) return 0;
  StoreU32(out + 4, 0);
  std::memcpy(out + kDataPayloadOffset, payload, n);
  // This offset is unaligned unless n is a multiple of four, so the word goes through StoreU32
  // like the other fields.
  StoreU32(out + kDataPayloadOffset + n, 0);
  return length;
}

namespace {

// The hello and its answer share their layout: version at 4, zero at 6,
// the client's nonce at 8 and the host's at 16 (zero in the hello).
uint32_t BuildHelloMessage(uint8_t* out, uint32_t room, uint16_t type, uint32_t length,
                           uint64_t clientNonce, uint64_t hostNonce) {
  if (!Begin(out, room, type, length)) return 0;
  StoreU16(out + 4, kHelloVersion);
  StoreU16(out + 6, 0);
  StoreU64(out + 8, clientNonce);
  StoreU64(out + 16, hostNonce);
  return length;
}

}  // namespace

uint32_t BuildHello(uint8_t* out, uint32_t room, uint64_t clientNonce, uint64_t hostNonce) {
  return BuildHelloMessage(out, room, MSG_HELLO, kHelloLength, clientNonce, hostNonce);
}

uint32_t BuildHelloReply(uint8_t* out, uint32_t room, uint64_t clientNonce, uint64_t hostNonce) {
  return BuildHelloMessage(out, room, MSG_HELLO_REPLY, kHelloReplyLength, clientNonce, hostNonce);
}

uint32_t BuildChallenge(uint8_t* out, uint32_t room, uint16_t type, uint64_t value) {
  static_assert(kChallengeLength == kChallengeReplyLength, "an echo is as long as its challenge");
  if (type != MSG_CHALLENGE && type != MSG_CHALLENGE_REPLY) return 0;
  if (!Begin(out, room, type, kChallengeLength)) return 0;
  StoreU64(out + 4, value);
  return kChallengeLength;
}

uint32_t BuildFind(uint8_t* out, uint32_t room, uint16_t type, uint64_t value, uint64_t clientNonce) {
  static_assert(kFindRequestLength == kFindChallengeLength, "the find's request and challenge share a layout");
  if (type != MSG_FIND_REQUEST && type != MSG_FIND_CHALLENGE) return 0;
  if (!Begin(out, room, type, kFindRequestLength)) return 0;
  StoreU64(out + 4, value);
  StoreU64(out + 12, clientNonce);
  return kFindRequestLength;
}

uint32_t BuildFindEcho(uint8_t* out, uint32_t room, uint64_t value, const uint8_t* applicationGuid) {
  if (applicationGuid == nullptr || !Begin(out, room, MSG_FIND_ECHO, kFindEchoLength)) return 0;
  StoreU64(out + 4, value);
  std::memcpy(out + 12, applicationGuid, 16);
  return kFindEchoLength;
}

}  // namespace tarn
