// The catalogue table and the generic taking tests built on it.
#include "protocol/message_catalogue.h"

#include "platform/byte_order.h"
#include "protocol/records.h"

namespace tarn {

namespace {

// Keeps one constant row per message type and answers lookups by scanning those rows. TakeMessage
// runs a received buffer through the header check, the row lookup, the receiver mask, the minimum
// length and finally the row's own length rule, and fills its result only when all of them pass.
// The table never changes, so calls share no mutable state and need no order among themselves.
constexpr uint8_t kEnum = ReceiverBit(Receiver::EnumThread);
constexpr uint8_t kJoin = ReceiverBit(Receiver::JoinThread);
constexpr uint8_t kServer = ReceiverBit(Receiver::ServerThread);
constexpr uint8_t kClient = ReceiverBit(Receiver::ClientThread);
// With no bit set, the mask test in TakeMessage fails for every receiver, so such a type is
// refused when it arrives off the wire.
constexpr uint8_t kApplicationOnly = 0;

constexpr MessageKind kCatalogue[] = {
    {MSG_ENUM_SESSIONS, "MSG_ENUM_SESSIONS", kEnumSessionsLength, kServer, LengthRule::None},
    {MSG_SESSION_INFO, "MSG_SESSION_INFO", kSessionInfoLength, kEnum, LengthRule::Exact},
    {MSG_JOIN_REQUEST, "MSG_JOIN_REQUEST", kJoinRequestLength, kServer, LengthRule::None},
    {MSG_JOIN_REPLY, "MSG_JOIN_REPLY", kJoinReplyLength, kJoin, LengthRule::Exact},
    {MSG_CREATE_PLAYER, "MSG_CREATE_PLAYER", kCreatePlayerFixedLength, kServer,
     LengthRule::PlayerData},
    {MSG_CREATE_PLAYER_REPLY, "MSG_CREATE_PLAYER_REPLY", kCreatePlayerReplyLength, kClient,
     LengthRule::None},
    {MSG_DESTROY_PLAYER, "MSG_DESTROY_PLAYER", kDestroyPlayerLength, kServer, LengthRule::None},
    {MSG_DESTROY_PLAYER_REPLY, "MSG_DESTROY_PLAYER_REPLY", kDestroyPlayerReplyLength, kClient,
     LengthRule::None},
    {MSG_LEAVE_SESSION, "MSG_LEAVE_SESSION", kLeaveSessionLength, kServer, LengthRule::None},
    {MSG_LEAVE_SESSION_REPLY, "MSG_LEAVE_SESSION_REPLY", kLeaveSessionReplyLength, kClient,
     LengthRule::None},
    {MSG_PLAYER_CREATED, "MSG_PLAYER_CREATED", kPlayerNoticeLength, kApplicationOnly,
     LengthRule::None},
    {MSG_PLAYER_DESTROYED, "MSG_PLAYER_DESTROYED", kPlayerNoticeLength, kApplicationOnly,
     LengthRule::None},
    {MSG_SESSION_CLOSED, "MSG_SESSION_CLOSED", kSessionClosedLength, kClient, LengthRule::None},
    {MSG_SERVER_SILENT, "MSG_SERVER_SILENT", kServerSilentLength, kApplicationOnly,
     LengthRule::None},
    {MSG_HELLO, "MSG_HELLO", kHelloLength, kServer, LengthRule::None},
    {MSG_HELLO_REPLY, "MSG_HELLO_REPLY", kHelloReplyLength, kClient, LengthRule::None},
    // The ClientThread takes a challenge only to drop and count it: a joined
    // client asked for none.
    {MSG_CHALLENGE, "MSG_CHALLENGE", kChallengeLength, kEnum | kJoin | kClient, LengthRule::None},
    {MSG_CHALLENGE_REPLY, "MSG_CHALLENGE_REPLY", kChallengeReplyLength, kServer, LengthRule::None},
    {MSG_FIND_REQUEST, "MSG_FIND_REQUEST", kFindRequestLength, kServer, LengthRule::None},
    {MSG_FIND_CHALLENGE, "MSG_FIND_CHALLENGE", kFindChallengeLength, kEnum, LengthRule::None},
    {MSG_FIND_ECHO, "MSG_FIND_ECHO", kFindEchoLength, kServer, LengthRule::None},
    {MSG_DATA, "MSG_DATA", kDataOverhead, kServer | kClient, LengthRule::DataPayload},
};

constexpr uint32_t kCatalogueCount = sizeof kCatalogue / sizeof kCatalogue[0];

bool PassesLengthRule(const MessageKind& kind, const MsgHeader& header, const uint8_t* msg,
                      uint32_t received) {
  switch (kind.rule) {
    case LengthRule::None:
      return true;
    case LengthRule::Exact:
      return header.length == kind.minimumLength;
    // The size field lies at 8 + 132 = 140 and ends at 144, the row's minimum, so this load relies
    // on TakeMessage having tested that minimum first.
    case LengthRule::PlayerData: {
      // In 64 bits the sum of 144 and any u32 cannot wrap.
      const uint32_t dataSize = LoadU32(msg + 8 + kPlayerDescDataSizeOffset);
      // A claimed size of 10 needs 154 received bytes; surplus bytes pass, and the header length
      // is not consulted.
      return static_cast<uint64_t>(received) >=
             static_cast<uint64_t>(kCreatePlayerFixedLength) + dataSize;
    }
    case LengthRule::DataPayload:
      return header.length >= kDataOverhead && header.length <= received;
  }
  // Reached only by a rule value outside the enumerators, which is refused.
  return false;
}

}  // namespace

const MessageKind* MessageCatalogue(uint32_t* outCount) {
  *outCount = kCatalogueCount;
  return kCatalogue;
}

const MessageKind* FindMessageKind(uint16_t type) {
  for (const MessageKind& kind : kCatalogue) {
    if (kind.type == type) return &kind;
  }
  return nullptr;
}

const char* MessageName(uint16_t type) {
  const MessageKind* kind = FindMessageKind(type);
  return kind != nullptr ? kind->name : nullptr;
}

bool TakeMessage(Receiver receiver, const uint8_t* msg, uint32_t received, TakenMessage* out) {
  if (msg == nullptr || received < kMsgHeaderSize) return false;
  const MsgHeader header{LoadU16(msg), LoadU16(msg + 2)};
  const MessageKind* kind = FindMessageKind(header.type);
  // MSG_DATA carries the server and client bits, 4 | 8 = 12, so JoinThread with bit 2 gives 0 and
  // is refused.
  if (kind == nullptr || (kind->takenBy & ReceiverBit(receiver)) == 0) return false;
  // Must come before the length rule, which may load fields beyond the header.
  if (received < kind->minimumLength) return false;
  if (!PassesLengthRule(*kind, header, msg, received)) return false;
  out->header = header;
  out->bytes = msg;
  out->received = received;
  return true;
}

}  // namespace tarn
