// The catalogue of messages: every type with its name, minimum length and
// receiving threads, and the tests a receiving thread applies before it takes
// a message.
#pragma once

#include <cstdint>

namespace tarn {

constexpr uint16_t MSG_ENUM_SESSIONS = 0x1010;
constexpr uint16_t MSG_SESSION_INFO = 0x1011;
constexpr uint16_t MSG_JOIN_REQUEST = 0x1020;
constexpr uint16_t MSG_JOIN_REPLY = 0x1021;
constexpr uint16_t MSG_CREATE_PLAYER = 0x1030;
constexpr uint16_t MSG_CREATE_PLAYER_REPLY = 0x1031;
constexpr uint16_t MSG_DESTROY_PLAYER = 0x1032;
constexpr uint16_t MSG_DESTROY_PLAYER_REPLY = 0x1033;
constexpr uint16_t MSG_LEAVE_SESSION = 0x1040;
constexpr uint16_t MSG_LEAVE_SESSION_REPLY = 0x1041;
constexpr uint16_t MSG_PLAYER_CREATED = 0x1050;
constexpr uint16_t MSG_PLAYER_DESTROYED = 0x1051;
constexpr uint16_t MSG_SESSION_CLOSED = 0x1052;
constexpr uint16_t MSG_SERVER_SILENT = 0x1053;
// The hello between two tarn peers and its answer: types outside the
// original wire's catalogue, which a peer of that wire drops unread.
constexpr uint16_t MSG_HELLO = 0x1060;
constexpr uint16_t MSG_HELLO_REPLY = 0x1061;
// The host's challenge to a proven client's address that speaks plain again,
// and the echo that its real owner sends back: types outside the original
// wire's catalogue too.
constexpr uint16_t MSG_CHALLENGE = 0x1062;
constexpr uint16_t MSG_CHALLENGE_REPLY = 0x1063;
// A tarn client's find, beside its enumeration, that a host answers outside
// the budget its enumeration answers share: the request, the host's
// challenge to the asking address, and the echo that its real owner sends
// back, which the host answers with the session's information. Types outside
// the original wire's catalogue as well.
constexpr uint16_t MSG_FIND_REQUEST = 0x1064;
constexpr uint16_t MSG_FIND_CHALLENGE = 0x1065;
constexpr uint16_t MSG_FIND_ECHO = 0x1066;
constexpr uint16_t MSG_DATA = 0x1080;

constexpr uint32_t kMsgHeaderSize = 4;
// The largest value of the 16-bit length field.
constexpr uint32_t kMaxMessageLength = 65535;

// The fixed lengths, and the fixed parts of the two variable messages.
constexpr uint32_t kEnumSessionsLength = 20;
constexpr uint32_t kSessionInfoLength = 260;
constexpr uint32_t kJoinRequestLength = 84;
constexpr uint32_t kJoinReplyLength = 12;
constexpr uint32_t kCreatePlayerFixedLength = 144;  // player data follows
constexpr uint32_t kCreatePlayerReplyLength = 12;
constexpr uint32_t kDestroyPlayerLength = 8;
constexpr uint32_t kDestroyPlayerReplyLength = 8;
constexpr uint32_t kLeaveSessionLength = 4;
constexpr uint32_t kLeaveSessionReplyLength = 8;
constexpr uint32_t kPlayerNoticeLength = 8;  // MSG_PLAYER_CREATED, MSG_PLAYER_DESTROYED
constexpr uint32_t kSessionClosedLength = 4;
constexpr uint32_t kServerSilentLength = 8;
// The hello carries room for the answer's nonce, so that an answer is never
// longer than what asked for it.
constexpr uint32_t kHelloLength = 24;
constexpr uint32_t kHelloReplyLength = 24;
// The hello's version: an answer carries the host's.
constexpr uint16_t kHelloVersion = 1;
// The challenge and its echo: a random u64 at 4. No request that a client
// sends plain is shorter than the challenge it may cause, save the leave,
// which is never challenged.
constexpr uint32_t kChallengeLength = 12;
constexpr uint32_t kChallengeReplyLength = 12;
// The find's request and challenge share one layout: the host's value at 4
// (zero in the request, room so that the challenge is never longer than
// what asked for it) and the client's nonce at 12, which the challenge
// copies back so that the client can tell the host's answer to its own
// request from a forged one. The echo carries the value at 4 and the
// application GUID at 12, as an enumeration carries it.
constexpr uint32_t kFindRequestLength = 20;
constexpr uint32_t kFindChallengeLength = 20;
constexpr uint32_t kFindEchoLength = 28;
constexpr uint32_t kDataOverhead = 12;  // payload at 8, zero fields around it
constexpr uint32_t kDataPayloadOffset = 8;
constexpr uint32_t kMaxDataPayload = kMaxMessageLength - kDataOverhead;  // 65523
constexpr uint32_t kMaxPlayerDataSize = kMaxMessageLength - kCreatePlayerFixedLength;  // 65391

// The values of the answers' status and reason fields.
// MSG_JOIN_REPLY status, and its reason when refused.
constexpr uint16_t kJoinAccepted = 1;
constexpr uint16_t kJoinRefused = 2;
constexpr uint16_t kJoinReasonNone = 0;
constexpr uint16_t kJoinReasonPassword = 1;
constexpr uint16_t kJoinReasonApplication = 2;
constexpr uint16_t kJoinReasonNoRoom = 3;
// MSG_CREATE_PLAYER_REPLY status.
constexpr uint32_t kRequestDone = 0;
constexpr uint32_t kRequestRefused = 1;

struct MsgHeader {
  uint16_t type;
  uint16_t length;  // of the whole message, header included
};

// The network threads that take messages off the wire.
enum class Receiver : uint8_t { EnumThread, JoinThread, ServerThread, ClientThread };

constexpr uint8_t ReceiverBit(Receiver r) {
  return static_cast<uint8_t>(1u << static_cast<uint8_t>(r));
}

// What a type's own row tests beyond the minimum received length.
enum class LengthRule : uint8_t {
  None,          // the header length is not read
  Exact,         // the header length equals the minimum
  PlayerData,    // the received bytes hold the player data that playerDataSize claims
  DataPayload,   // 12 <= header length <= received length; it decides the payload
};

struct MessageKind {
  uint16_t type;
  const char* name;
  uint32_t minimumLength;  // received bytes needed before any field is read
  uint8_t takenBy;         // ReceiverBit set; 0 for notices only the application reads
  LengthRule rule;
};

// The whole catalogue, in type order.
const MessageKind* MessageCatalogue(uint32_t* outCount);

// The row of type, or null for a type outside the catalogue.
const MessageKind* FindMessageKind(uint16_t type);

// "MSG_DATA" and so on; null for a type outside the catalogue.
const char* MessageName(uint16_t type);

// A message that passed the tests of TakeMessage. bytes stays the caller's.
struct TakenMessage {
  MsgHeader header;
  const uint8_t* bytes;
  uint32_t received;
};

// Applies every test that does not depend on the receiving thread's state:
// at least a whole header received, a type that receiver takes, at least the
// type's minimum received, and the type's own length rule. Fills out and
// returns true when the message may be handled; returns false and leaves out
// alone otherwise. Reads nothing beyond received bytes.
bool TakeMessage(Receiver receiver, const uint8_t* msg, uint32_t received, TakenMessage* out);

}  // namespace tarn
