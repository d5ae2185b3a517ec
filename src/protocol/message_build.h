// One builder per message. Each writes every byte of its message, header and
// zero fields included, into out and returns the length written; it returns
// 0 and leaves out unspecified when room is too small or the input invalid.
#pragma once

#include <cstdint>

#include "tarn/tarn.h"

namespace tarn {

uint32_t BuildEnumSessions(uint8_t* out, uint32_t room, const uint8_t* applicationGuid);

// The hosted record as it stands; when it requires a password
// (TARN_SESSION_PASSWORD_REQUIRED) its password goes out as 64 zero bytes.
uint32_t BuildSessionInfo(uint8_t* out, uint32_t room, const SessionDesc& hosted);

// password is a 64-byte field; it travels by the request rule of
// CopyPasswordForRequest.
uint32_t BuildJoinRequest(uint8_t* out, uint32_t room, const uint8_t* applicationGuid,
                          const uint8_t* password);

uint32_t BuildJoinReply(uint8_t* out, uint32_t room, uint16_t status, uint16_t reason,
                        PlayerId serverPlayerId);

// 144 bytes plus the player data. Refused when the data would take the
// length past 65535, or when playerDataSize is not 0 and playerData is null.
uint32_t BuildCreatePlayer(uint8_t* out, uint32_t room, uint32_t sequence,
                           const PlayerDesc& desc);

uint32_t BuildCreatePlayerReply(uint8_t* out, uint32_t room, uint32_t status, PlayerId playerId);
uint32_t BuildDestroyPlayer(uint8_t* out, uint32_t room, PlayerId playerId);
uint32_t BuildDestroyPlayerReply(uint8_t* out, uint32_t room, uint32_t status);
uint32_t BuildLeaveSession(uint8_t* out, uint32_t room);
uint32_t BuildLeaveSessionReply(uint8_t* out, uint32_t room, uint32_t status);
uint32_t BuildPlayerCreated(uint8_t* out, uint32_t room, PlayerId playerId);
uint32_t BuildPlayerDestroyed(uint8_t* out, uint32_t room, PlayerId playerId);
uint32_t BuildSessionClosed(uint8_t* out, uint32_t room);
uint32_t BuildServerSilent(uint8_t* out, uint32_t room, uint32_t seconds);
// The client's hello with its nonce (and, once the host has proven itself,
// the host's nonce: the hello that proves the client), and the host's answer
// echoing it.
uint32_t BuildHello(uint8_t* out, uint32_t room, uint64_t clientNonce, uint64_t hostNonce = 0);
uint32_t BuildHelloReply(uint8_t* out, uint32_t room, uint64_t clientNonce, uint64_t hostNonce);
// MSG_CHALLENGE or MSG_CHALLENGE_REPLY (type) with its value.
uint32_t BuildChallenge(uint8_t* out, uint32_t room, uint16_t type, uint64_t value);
// MSG_FIND_REQUEST (value 0) or MSG_FIND_CHALLENGE (type): the host's value
// and the client's nonce.
uint32_t BuildFind(uint8_t* out, uint32_t room, uint16_t type, uint64_t value, uint64_t clientNonce);
// MSG_FIND_ECHO: the find's challenge value and the application GUID sought.
uint32_t BuildFindEcho(uint8_t* out, uint32_t room, uint64_t value, const uint8_t* applicationGuid);

// n + 12 bytes; refused for n == 0, n > 65523 or a null payload.
uint32_t BuildData(uint8_t* out, uint32_t room, const uint8_t* payload, uint32_t n);

}  // namespace tarn
