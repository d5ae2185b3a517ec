// Views of the fields of taken messages, read byte by byte. Each reader
// returns false and fills nothing unless the message is of its type and its
// fields lie inside the received bytes (which TakeMessage has made sure of).
// Pointers in a view point into the message and live as long as its buffer.
#pragma once

#include <cstdint>

#include "protocol/message_catalogue.h"
#include "tarn/tarn.h"

namespace tarn {

struct EnumSessionsView {
  const uint8_t* applicationGuid;  // 16 bytes
};

struct JoinRequestView {
  const uint8_t* applicationGuid;  // 16 bytes
  const uint8_t* password;         // the 64-byte field
};

struct JoinReplyView {
  uint16_t status;
  uint16_t reason;
  PlayerId serverPlayerId;
};

// desc.playerData points at the player data inside the message, or is null
// when playerDataSize is 0.
struct CreatePlayerView {
  uint32_t sequence;
  PlayerDesc desc;
};

struct CreatePlayerReplyView {
  uint32_t status;
  PlayerId playerId;
};

// The hello and its answer: the sender's version and the nonces (the
// host's is 0 in a hello).
struct HelloView {
  uint16_t version;
  uint64_t clientNonce;
  uint64_t hostNonce;
};

// The find's request (value 0) or challenge: the host's value and the
// client's nonce.
struct FindView {
  uint64_t value;
  uint64_t clientNonce;
};
// The echo of a find's challenge.
struct FindEchoView {
  uint64_t value;
  const uint8_t* applicationGuid;  // 16 bytes
};
struct DataView {
  const uint8_t* payload;  // null when payloadSize is 0
  uint32_t payloadSize;    // header length - 12
};

bool ReadEnumSessions(const TakenMessage& m, EnumSessionsView* out);
// The carried SessionDesc, converted from its wire bytes.
bool ReadSessionInfo(const TakenMessage& m, SessionDesc* out);
bool ReadJoinRequest(const TakenMessage& m, JoinRequestView* out);
bool ReadJoinReply(const TakenMessage& m, JoinReplyView* out);
bool ReadCreatePlayer(const TakenMessage& m, CreatePlayerView* out);
bool ReadCreatePlayerReply(const TakenMessage& m, CreatePlayerReplyView* out);
// The single u32 after the header of MSG_DESTROY_PLAYER (playerId),
// MSG_DESTROY_PLAYER_REPLY and MSG_LEAVE_SESSION_REPLY (status),
// MSG_PLAYER_CREATED and MSG_PLAYER_DESTROYED (playerId), MSG_SERVER_SILENT
// (seconds).
bool ReadU32Field(const TakenMessage& m, uint32_t* out);
bool ReadData(const TakenMessage& m, DataView* out);
// MSG_HELLO or MSG_HELLO_REPLY.
bool ReadHello(const TakenMessage& m, HelloView* out);
// MSG_CHALLENGE or MSG_CHALLENGE_REPLY: its value.
bool ReadChallenge(const TakenMessage& m, uint64_t* value);
// MSG_FIND_REQUEST or MSG_FIND_CHALLENGE.
bool ReadFind(const TakenMessage& m, FindView* out);
bool ReadFindEcho(const TakenMessage& m, FindEchoView* out);

}  // namespace tarn
