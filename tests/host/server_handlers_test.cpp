// The ServerThread's handlers, driven through its dispatch with the host
// lock held, and the answers they send.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "hosted_session.h"
#include "protocol/player_id.h"
#include "host/challenge.h"
#include "host/epoch_challenge.h"
#include "host/join_proof.h"
#include "host/stranger_answers.h"
#include "support/test_clock.h"
#include "transport/peer_keys.h"

namespace tarn::test {
namespace {

// Checks how the host reacts to enumeration, join, create, destroy, leave and data messages, and
// to damaged ones. A test hosts a session, seats clients with a join or a join plus create, then
// hands over one message under a chosen sender address. Results show in three places: the reply
// bytes, the sender's entry in the client table, and the queue that the host application reads.
// That queue keeps older notices, so tests drain it before the step they want to measure.
const uint32_t kA = LoopbackAddress(10);
const uint32_t kB = LoopbackAddress(11);
const uint32_t kC = LoopbackAddress(12);

using ServerHandlers = HostedSessionTest;

TEST_F(ServerHandlers, EnumerationOfAnotherApplicationIsNotAnswered) {
  HostCaptured(4);
  PlayerId id = JoinWithPlayer(kA);
  DrainIncoming();
  // A mismatched application is ignored before the sender is looked at: kA keeps its entry and its
  // player. A matching enumeration from the same client would drop both.
  EXPECT_TRUE(Deliver(EnumRequest(kOtherGuid), kA).empty());
  EXPECT_EQ(Client(kA).inUse, 1u);
  PlayerDesc out{};
  EXPECT_EQ(tarn_GetPlayerName(id, &out), TARN_OK);
}

TEST_F(ServerHandlers, EnumerationAnswerCarriesTheHostedRecordWithPasswordRule) {
  struct Case {
    const char* password;
    uint32_t flags;
    bool passwordVisible;
  };
  // Only the first row, with no password and no flags, expects bit 0x8 clear in the answer. A
  // password alone sets it (second row), and so does hosted flag 0x8 or 0x10.
  const Case cases[] = {{"", 0, true}, {"secret", 0, false}, {"", 0x8, false}, {"x", 0x10, false}};
  for (const Case& c : cases) {
    HostCaptured(5, c.password, c.flags);
    JoinWithPlayer(kA, "remote", c.password);
    PlayerDesc desc = MakePlayerDesc("own");
    PlayerId own = 0;
    ASSERT_EQ(tarn_CreatePlayer(&own, &desc, 0), TARN_OK);

    Bytes info = Answer(EnumRequest(), kB);
    ASSERT_EQ(info.size(), kSessionInfoLength) << c.password;
    EXPECT_EQ(TypeOf(info), MSG_SESSION_INFO);
    // The length field at offset 2 counts the whole message, header included. The session record
    // follows at offset 4 and ends at 4 + 255, which agrees with the 256 in its first word.
    EXPECT_EQ(U16At(info, 2), kSessionInfoLength);
    EXPECT_EQ(U32At(info, 4), 256u);
    const uint32_t flags = U32At(info, 8);
    EXPECT_EQ((flags & 0x8) != 0, !c.passwordVisible || c.flags != 0);
    EXPECT_EQ(U32At(info, 12), 5u);  // maxPlayers
    EXPECT_EQ(U32At(info, 16), 2u);  // currentPlayers: the remote and the own player
    EXPECT_EQ(info[20], 0x5A);       // appData
    EXPECT_EQ(info[4 + 255], 0xA5);  // appData2
    EXPECT_EQ(std::memcmp(info.data() + 4 + 224, kAppGuid, 16), 0);
    // The password field is 64 bytes at record offset 144, so it fills message bytes 148 to 211.
    const Bytes zero(64, 0);
    // Either way the field is all zero: shown as hosted (empty) or hidden.
    EXPECT_EQ(Bytes(info.begin() + 148, info.begin() + 212), zero) << c.password;
    {
      // Hiding the password must touch the answer alone. The host's own record has to keep it, and
      // is read under the lock because the session state is shared.
      std::lock_guard<std::mutex> hold(State().host.lock);
      EXPECT_EQ(std::strncmp(State().session.hostedDesc.password, c.password, 64), 0);
    }
    // Every row hosts with another password and flags, so its session must be gone before the next
    // one starts.
    ASSERT_EQ(tarn_CloseSession(), TARN_OK);
  }
}

TEST_F(ServerHandlers, EnumerationFromAClientWithAPlayerDropsIt) {
  HostCaptured(4);
  const PlayerId id = JoinWithPlayer(kA);
  // kB joins without creating a player, as the counterpart to kA: the same enumeration must leave
  // its entry alone.
  ASSERT_EQ(U16At(Answer(JoinRequest(), kB), 4), kJoinAccepted);
  DrainIncoming();

  // The drop comes before the answer is built, so the count is already 0. An answer built first
  // would still report kA's player as 1.
  Bytes info = Answer(EnumRequest(), kA);
  EXPECT_EQ(TypeOf(info), MSG_SESSION_INFO);
  EXPECT_EQ(U32At(info, 16), 0u);  // answered after the drop
  EXPECT_EQ(Client(kA).inUse, 0u);
  std::vector<Incoming> incoming = DrainIncoming();
  // The application hears of the drop through one destroyed notice that carries the lost player's
  // id.
  ASSERT_EQ(incoming.size(), 1u);
  EXPECT_EQ(TypeOf(incoming[0].bytes), MSG_PLAYER_DESTROYED);
  EXPECT_EQ(U32At(incoming[0].bytes, 4), id);

  // A machine that only joined keeps its entry.
  EXPECT_EQ(TypeOf(Answer(EnumRequest(), kB)), MSG_SESSION_INFO);
  EXPECT_EQ(Client(kB).inUse, 1u);
  // No player went away, so there is nothing to announce.
  EXPECT_TRUE(DrainIncoming().empty());
}

// Each row gives a hosted password and flags, what the client sends, and the expected outcome. The
// first row fails both tests and must report the application, which fixes the order: application
// first, password second.
TEST_F(ServerHandlers, JoinTestsRunInOrder) {
  struct Case {
    const char* hosted;
    uint32_t flags;
    const char* given;
    const uint8_t* guid;
    uint16_t status;
    uint16_t reason;
  };
  // Exactly 64 characters, filling the password field with no room for a terminator. The last row
  // sends the first 63 of them and must be refused, so the comparison has to reach the final byte.
  const char* const k64 = "0123456789012345678901234567890123456789012345678901234567890123";
  // Case counts, as "PW" does not open "pw". With an empty password and no flags, whatever the
  // client gives is ignored; with flag 0x8 it is compared even against the empty password, so
  // "anything" fails and an empty one passes.
  const Case cases[] = {
      {"pw", 0, "wrong", kOtherGuid, kJoinRefused, kJoinReasonApplication},
      {"", 0, "", kOtherGuid, kJoinRefused, kJoinReasonApplication},
      {"pw", 0, "wrong", kAppGuid, kJoinRefused, kJoinReasonPassword},
      {"pw", 0, "PW", kAppGuid, kJoinRefused, kJoinReasonPassword},
      {"pw", 0, "pw", kAppGuid, kJoinAccepted, kJoinReasonNone},
      {"", 0, "anything", kAppGuid, kJoinAccepted, kJoinReasonNone},
      {"", 0x8, "anything", kAppGuid, kJoinRefused, kJoinReasonPassword},
      {"", 0x8, "", kAppGuid, kJoinAccepted, kJoinReasonNone},
      {k64, 0, k64, kAppGuid, kJoinAccepted, kJoinReasonNone},
      {k64, 0, "012345678901234567890123456789012345678901234567890123456789012", kAppGuid,
       kJoinRefused, kJoinReasonPassword},
  };
  for (const Case& c : cases) {
    HostCaptured(3, c.hosted, c.flags);
    Bytes reply = Answer(JoinRequest(c.given, c.guid), kA);
    ASSERT_EQ(reply.size(), kJoinReplyLength) << c.hosted << "/" << c.given;
    EXPECT_EQ(TypeOf(reply), MSG_JOIN_REPLY);
    EXPECT_EQ(U16At(reply, 4), c.status) << c.hosted << "/" << c.given;
    EXPECT_EQ(U16At(reply, 6), c.reason) << c.hosted << "/" << c.given;
    // This word names the host's server player. None has been created here, so even an accepted
    // join reports TARN_NO_PLAYER.
    EXPECT_EQ(U32At(reply, 8), TARN_NO_PLAYER);
    // A refusal must not leave an entry behind, or refused machines would use up the table.
    EXPECT_EQ(Client(kA).inUse, c.status == kJoinAccepted ? 1u : 0u);
    ASSERT_EQ(tarn_CloseSession(), TARN_OK);
  }
}

TEST_F(ServerHandlers, JoinLimitIsTheClientTableNotThePlayerCount) {
  HostCaptured(4);
  // With a limit of 4, three clients find room and a fourth does not, although the session holds
  // just one player by then, the host's own.
  for (uint8_t x = 20; x < 23; ++x) {
    EXPECT_EQ(U16At(Answer(JoinRequest(), LoopbackAddress(x)), 4), kJoinAccepted) << int(x);
  }
  PlayerDesc desc = MakePlayerDesc("server");
  PlayerId server = 0;
  ASSERT_EQ(tarn_CreatePlayer(&server, &desc, TARN_PLAYER_SERVER), TARN_OK);
  Bytes refused = Answer(JoinRequest(), LoopbackAddress(23));
  EXPECT_EQ(U16At(refused, 4), kJoinRefused);
  EXPECT_EQ(U16At(refused, 6), kJoinReasonNoRoom);
  // Refusals carry the server player's id as well.
  EXPECT_EQ(U32At(refused, 8), server);
  // A repeated join of a machine with an entry is still accepted.
  EXPECT_EQ(U32At(Answer(JoinRequest(), LoopbackAddress(20)), 8), server);
}

TEST_F(ServerHandlers, RepeatedJoinKeepsTheEntryWithItsPlayer) {
  HostCaptured(4);
  const PlayerId id = JoinWithPlayer(kA);
  ASSERT_EQ(U16At(Answer(JoinRequest(), kA), 4), kJoinAccepted);
  ClientRecord client = Client(kA);
  EXPECT_EQ(client.hasPlayer, 1u);
  EXPECT_EQ(client.remotePlayer, 1u);
  // The entry still owns its player, so a create after the second join returns the old id instead
  // of a new one.
  EXPECT_EQ(U32At(Answer(CreateRequest("again"), kA), 8), id);
}

TEST_F(ServerHandlers, CreateFromAnUnjoinedAddressFails) {
  HostCaptured(4);
  // A stranger's create gets an explicit refusal, unlike a stranger's destroy, which gets no
  // answer.
  Bytes reply = Answer(CreateRequest("x"), kA);
  ASSERT_EQ(reply.size(), kCreatePlayerReplyLength);
  EXPECT_EQ(TypeOf(reply), MSG_CREATE_PLAYER_REPLY);
  EXPECT_EQ(U32At(reply, 4), kRequestRefused);
  EXPECT_EQ(U32At(reply, 8), TARN_NO_PLAYER);
  EXPECT_TRUE(DrainIncoming().empty());
}

TEST_F(ServerHandlers, CreateCopiesTheMessagesPlayerDataAndRepeatsAreIdempotent) {
  HostCaptured(4);
  ASSERT_EQ(U16At(Answer(JoinRequest(), kA), 4), kJoinAccepted);
  const Bytes data = {9, 8, 7};
  Bytes reply = Answer(CreateRequest("alice", data), kA);
  ASSERT_EQ(U32At(reply, 4), kRequestDone);
  const PlayerId id = U32At(reply, 8);
  EXPECT_EQ(id, kFirstPlayerId);
  std::vector<Incoming> incoming = DrainIncoming();
  ASSERT_EQ(incoming.size(), 1u);
  // Notices from the host itself have tag 0; application data carries the sender's player id
  // there.
  EXPECT_EQ(incoming[0].tag, 0u);
  // Little-endian fields: type 0x1050, length 8, then the player id 0x00010000.
  EXPECT_EQ(incoming[0].bytes, (Bytes{0x50, 0x10, 8, 0, 0, 0, 1, 0}));

  PlayerDesc out{};
  ASSERT_EQ(tarn_GetPlayerName(id, &out), TARN_OK);
  EXPECT_STREQ(out.name, "alice");
  ASSERT_EQ(out.playerDataSize, 3u);
  EXPECT_EQ(std::memcmp(out.playerData, data.data(), 3), 0);
  PlayerId server = 0;
  ASSERT_EQ(tarn_GetServerId(&server), TARN_OK);
  // A player made by a remote client does not become the server player. The call still succeeds
  // and reports that there is none.
  EXPECT_EQ(server, TARN_NO_PLAYER);

  // The other name and the missing data make no difference: the client already has a player, so it
  // gets the same id and the application gets no second notice.
  Bytes repeat = Answer(CreateRequest("other", {}, 2), kA);
  EXPECT_EQ(U32At(repeat, 4), kRequestDone);
  EXPECT_EQ(U32At(repeat, 8), id);
  EXPECT_TRUE(DrainIncoming().empty());
}

TEST_F(ServerHandlers, CreateTakesPlayerDataByItsSizeNotByTheLengthField) {
  HostCaptured(4);
  ASSERT_EQ(U16At(Answer(JoinRequest(), kA), 4), kJoinAccepted);
  Bytes m = CreateRequest("bob", Bytes(10, 0x33));
  // The message is 144 fixed bytes plus 10 of player data. The length field now leaves the data
  // out, yet all 10 must arrive, because the size inside the PlayerDesc decides.
  StoreU16(m.data() + 2, 144);
  ASSERT_EQ(m.size(), 154u);
  // Fewer bytes than the PlayerDesc claims: ignored without an answer.
  EXPECT_TRUE(Deliver(Bytes(m.begin(), m.begin() + 150), kA).empty());
  Bytes huge = CreateRequest("bob");
  // Offset 8 + 132 is the player data size. Adding the fixed 144 bytes to 0xFFFFFFFF in 32 bits
  // wraps to 143, which would seem to fit this message, so the bound must hold without that sum.
  StoreU32(huge.data() + 8 + 132, 0xFFFFFFFFu);
  EXPECT_TRUE(Deliver(huge, kA).empty());
  EXPECT_TRUE(DrainIncoming().empty());

  Bytes reply = Answer(m, kA);
  ASSERT_EQ(U32At(reply, 4), kRequestDone);
  PlayerDesc out{};
  ASSERT_EQ(tarn_GetPlayerName(U32At(reply, 8), &out), TARN_OK);
  EXPECT_EQ(out.playerDataSize, 10u);
}

TEST_F(ServerHandlers, CreateWithAFullPlayerTableFails) {
  HostCaptured(2);
  PlayerDesc desc = MakePlayerDesc("p");
  PlayerId id = 0;
  ASSERT_EQ(tarn_CreatePlayer(&id, &desc, 0), TARN_OK);
  ASSERT_EQ(tarn_CreatePlayer(&id, &desc, 0), TARN_OK);
  // The join succeeds although both player slots are taken, since clients have a table of their
  // own. Only the create meets the full player table.
  ASSERT_EQ(U16At(Answer(JoinRequest(), kA), 4), kJoinAccepted);
  Bytes reply = Answer(CreateRequest("x"), kA);
  EXPECT_EQ(U32At(reply, 4), kRequestRefused);
  EXPECT_EQ(U32At(reply, 8), TARN_NO_PLAYER);
  EXPECT_EQ(Client(kA).hasPlayer, 0u);
}

TEST_F(ServerHandlers, DestroyOnlyReachesTheSendersOwnPlayer) {
  HostCaptured(5);
  const PlayerId a = JoinWithPlayer(kA);
  const PlayerId b = JoinWithPlayer(kB);
  ASSERT_EQ(U16At(Answer(JoinRequest(), kC), 4), kJoinAccepted);
  DrainIncoming();

  // An address without an entry gets no reply at all, while joined clients that name a player they
  // don't own are refused.
  EXPECT_TRUE(Deliver(DestroyRequest(a), LoopbackAddress(40)).empty());
  Bytes refused = Answer(DestroyRequest(b), kA);
  ASSERT_EQ(refused.size(), kDestroyPlayerReplyLength);
  EXPECT_EQ(TypeOf(refused), MSG_DESTROY_PLAYER_REPLY);
  EXPECT_EQ(U32At(refused, 4), kRequestRefused);
  EXPECT_EQ(U32At(Answer(DestroyRequest(a), kC), 4), kRequestRefused);
  EXPECT_TRUE(DrainIncoming().empty());

  EXPECT_EQ(U32At(Answer(DestroyRequest(a), kA), 4), kRequestDone);
  std::vector<Incoming> incoming = DrainIncoming();
  ASSERT_EQ(incoming.size(), 1u);
  EXPECT_EQ(U32At(incoming[0].bytes, 4), a);
  // The id no longer belongs to a live player, so a repeat is refused, not confirmed again.
  EXPECT_EQ(U32At(Answer(DestroyRequest(a), kA), 4), kRequestRefused);

  // The entry stays with its flags; the client may create again.
  ClientRecord client = Client(kA);
  EXPECT_EQ(client.inUse, 1u);
  // hasPlayer stays set after the player is destroyed, so by itself it does not prove that a live
  // player exists. The create below must still make a new one, which receives the freed id.
  EXPECT_EQ(client.hasPlayer, 1u);
  Bytes again = Answer(CreateRequest("again"), kA);
  EXPECT_EQ(U32At(again, 4), kRequestDone);
  EXPECT_EQ(U32At(again, 8), a);
}

TEST_F(ServerHandlers, LeaveDropsAJoinedClientWithItsPlayers) {
  HostCaptured(4);
  const PlayerId a = JoinWithPlayer(kA);
  ASSERT_EQ(U16At(Answer(JoinRequest(), kB), 4), kJoinAccepted);
  DrainIncoming();

  Bytes unjoined = Answer(LeaveRequest(), kC);
  ASSERT_EQ(unjoined.size(), kLeaveSessionReplyLength);
  EXPECT_EQ(TypeOf(unjoined), MSG_LEAVE_SESSION_REPLY);
  EXPECT_EQ(U32At(unjoined, 4), kRequestRefused);

  // A client without a player leaves with a positive reply but without a notice to the
  // application.
  EXPECT_EQ(U32At(Answer(LeaveRequest(), kB), 4), kRequestDone);
  EXPECT_EQ(Client(kB).inUse, 0u);
  EXPECT_TRUE(DrainIncoming().empty());

  EXPECT_EQ(U32At(Answer(LeaveRequest(), kA), 4), kRequestDone);
  std::vector<Incoming> incoming = DrainIncoming();
  ASSERT_EQ(incoming.size(), 1u);
  EXPECT_EQ(TypeOf(incoming[0].bytes), MSG_PLAYER_DESTROYED);
  EXPECT_EQ(U32At(incoming[0].bytes, 4), a);
  EXPECT_EQ(U32At(Answer(LeaveRequest(), kA), 4), kRequestRefused);
}

TEST_F(ServerHandlers, DataReachesTheHostApplicationWithTheSendersPlayerId) {
  HostCaptured(4);
  JoinWithPlayer(kA);
  const PlayerId b = JoinWithPlayer(kB);
  DrainIncoming();
  EXPECT_TRUE(Deliver(DataMessage({0x42}), kB).empty());
  EXPECT_TRUE(Deliver(DataMessage({1, 2, 3, 4, 5}), kB).empty());
  EXPECT_TRUE(Deliver(DataMessage({7}), kC).empty());  // not joined
  std::vector<Incoming> incoming = DrainIncoming();
  ASSERT_EQ(incoming.size(), 2u);
  EXPECT_EQ(incoming[0].bytes, Bytes{0x42});
  EXPECT_EQ(incoming[0].tag, b);
  EXPECT_EQ(incoming[1].bytes, (Bytes{1, 2, 3, 4, 5}));
}

TEST_F(ServerHandlers, DataLengthDecidesWhatIsTakenAndResetsTheIdleCount) {
  HostCaptured(4);
  JoinWithPlayer(kA);
  DrainIncoming();
  auto idleAfter = [&](const Bytes& m) {
    {
      std::lock_guard<std::mutex> hold(State().host.lock);
      ServerIdleTick();
    }
    Deliver(m, kA);
    return Client(kA).idleTicks;
  };
  const Bytes empty = {0x80, 0x10, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(idleAfter(empty), 0u);
  Bytes eleven = empty;
  eleven[2] = 11;
  EXPECT_EQ(idleAfter(eleven), 1u);
  Bytes beyond = DataMessage({1, 2, 3});
  StoreU16(beyond.data() + 2, static_cast<uint16_t>(beyond.size() + 1));
  EXPECT_EQ(idleAfter(beyond), 2u);
  // Bytes after the length field's end are not part of the payload.
  Bytes longer = DataMessage({1, 2});
  longer.push_back(0xEE);
  EXPECT_EQ(idleAfter(longer), 0u);
  std::vector<Incoming> incoming = DrainIncoming();
  ASSERT_EQ(incoming.size(), 1u);
  EXPECT_EQ(incoming[0].bytes, (Bytes{1, 2}));
}

TEST_F(ServerHandlers, DataFromAClientWhosePlayerTheHostDestroyedChangesNothing) {
  HostCaptured(4);
  const PlayerId a = JoinWithPlayer(kA);
  ASSERT_EQ(tarn_DestroyPlayer(a), TARN_OK);
  DrainIncoming();
  {
    std::lock_guard<std::mutex> hold(State().host.lock);
    ServerIdleTick();
  }
  EXPECT_EQ(Client(kA).idleTicks, 1u);
  // No player carries them: they neither reach the host application nor
  // keep the client alive.
  Deliver(DataMessage({5}), kA);
  EXPECT_EQ(Client(kA).idleTicks, 1u);
  EXPECT_TRUE(DrainIncoming().empty());
}

TEST_F(ServerHandlers, TruncatedAndUnknownMessagesAreIgnored) {
  HostCaptured(4);
  JoinWithPlayer(kA);
  DrainIncoming();
  const Bytes valid[] = {EnumRequest(), JoinRequest(), CreateRequest("x"), DestroyRequest(kFirstPlayerId),
                         LeaveRequest()};
  for (const Bytes& m : valid) {
    // Every proper prefix is tried, from no bytes up to one short. The sender has a player, so a
    // cut leave or enumeration that was acted upon would show as a lost entry below.
    for (size_t n = 0; n < m.size(); ++n) {
      EXPECT_TRUE(Deliver(Bytes(m.begin(), m.begin() + n), kA).empty()) << TypeOf(m) << " " << n;
    }
  }
  for (uint16_t type : std::initializer_list<uint16_t>{0x0000, 0x1011, 0x1021, 0x1031, 0x1033, 0x1041, 0x1050, 0x1051, 0x1052,
                        0x1053, 0x1081, 0xFFFF}) {
    Bytes m(300, 0);
    StoreU16(m.data(), type);
    // The length field matches the real size, leaving the type as the only ground for ignoring the
    // message.
    StoreU16(m.data() + 2, 300);
    EXPECT_TRUE(Deliver(m, kA).empty()) << type;
  }
  EXPECT_TRUE(DrainIncoming().empty());
  EXPECT_EQ(Client(kA).hasPlayer, 1u);
}

// Whether the frame receive takes m from sender as a hello keyed under key;
// a key so taken is forgotten again, so that the next message is heard as
// the hello's alone would leave it.
bool TakesKeyed(const Bytes& m, uint32_t sender, const CheckKey& key) {
  const uint32_t length = static_cast<uint32_t>(m.size());
  if (!HostHelloHandlers()->takeKeyedHello(m.data(), length, KeyedCheck(key, m.data(), m.size()), sender)) {
    return false;
  }
  EXPECT_TRUE(FindPeerCheck(sender).sendKeyed);
  ForgetPeerKey(sender);
  return true;
}

bool Proves(const Bytes& m, const CheckKey& key) {
  return HostHelloHandlers()->proves(m.data(), static_cast<uint32_t>(m.size()), key);
}

// A joined client's hello is answered with its nonce and one that the host
// derives: the same for a repeat, another for another nonce or another join,
// and nothing is kept for it, so that a forger's hello in the client's name
// changes nothing for the client's own. Nobody else's hello is answered.
TEST_F(ServerHandlers, HelloOfAJoinedClientIsAnsweredWithADerivedNonceAndNothingKept) {
  HostCaptured(4);
  JoinWithPlayer(kA);
  DrainIncoming();
  constexpr uint64_t kNonce = 0x1111222233334444ull;
  constexpr uint64_t kForged = 0x5555666677778888ull;
  const Bytes answer = Answer(HelloMessage(kNonce), kA);
  ASSERT_EQ(answer.size(), kHelloReplyLength);
  EXPECT_EQ(TypeOf(answer), MSG_HELLO_REPLY);
  EXPECT_EQ(U16At(answer, 4), kHelloVersion);
  EXPECT_EQ(LoadU64(answer.data() + 8), kNonce);
  const uint64_t hostNonce = LoadU64(answer.data() + 16);
  EXPECT_FALSE(FindPeerCheck(kA).keyed) << "a plain hello leaves no key";
  const CheckKey key{kNonce, hostNonce};
  EXPECT_TRUE(TakesKeyed(HelloMessage(kNonce), kA, key));
  EXPECT_FALSE(TakesKeyed(HelloMessage(kNonce), kA, CheckKey{kNonce, hostNonce ^ 1}));
  // Keyed, the asking hello proves nobody; the one with the host's nonce
  // proves the client, as does any other keyed frame.
  EXPECT_FALSE(Proves(HelloMessage(kNonce), key));
  EXPECT_TRUE(Proves(HelloMessage(kNonce, hostNonce), key));
  EXPECT_FALSE(Proves(HelloMessage(kNonce, hostNonce ^ 1), key));
  EXPECT_TRUE(Proves(EnumRequest(), key));

  // Before, between and after the client's hellos, another nonce gets its
  // own answer and leaves the client's as it was.
  const Bytes forged = Answer(HelloMessage(kForged), kA);
  EXPECT_EQ(LoadU64(forged.data() + 8), kForged);
  EXPECT_NE(LoadU64(forged.data() + 16), hostNonce);
  EXPECT_EQ(Answer(HelloMessage(kNonce), kA), answer);
  EXPECT_FALSE(FindPeerCheck(kA).keyed);
  // Only hellos carry a key, and only a joined client's.
  EXPECT_FALSE(TakesKeyed(EnumRequest(), kA, key));
  EXPECT_FALSE(TakesKeyed(answer, kA, key));
  const Bytes hello = HelloMessage(kNonce);
  EXPECT_FALSE(TakesKeyed(Bytes(hello.begin(), hello.end() - 1), kA, key));
  EXPECT_TRUE(Deliver(HelloMessage(kNonce), kB).empty());
  EXPECT_FALSE(TakesKeyed(HelloMessage(kNonce), kB, key));
  // Unanswered, strangers' hellos spend none of the answers that their
  // enumerations have.
  for (uint64_t i = 0; i < 3 * kStrangerAnswersPerSecond; ++i) Deliver(HelloMessage(i + 1), kB);
  EXPECT_EQ(TypeOf(Answer(EnumRequest(), kB)), MSG_SESSION_INFO);
  // A hello without a version is no hello.
  Bytes versionless = HelloMessage(9);
  StoreU16(versionless.data() + 4, 0);
  ASSERT_EQ(U16At(Answer(JoinRequest(), kC), 4), kJoinAccepted);
  const CheckKey keyOfC{9, LoadU64(Answer(HelloMessage(9), kC).data() + 16)};
  EXPECT_TRUE(Deliver(versionless, kC).empty());
  EXPECT_FALSE(TakesKeyed(versionless, kC, keyOfC));

  // Another join from the address gets another nonce for the same hello, so
  // that a late keyed hello of the earlier join carries nobody's key.
  EXPECT_EQ(U32At(Answer(LeaveRequest(), kA), 4), kRequestDone);
  ASSERT_EQ(U16At(Answer(JoinRequest(), kA), 4), kJoinAccepted);
  const uint64_t rejoined = LoadU64(Answer(HelloMessage(kNonce), kA).data() + 16);
  EXPECT_NE(rejoined, hostNonce);
  EXPECT_TRUE(TakesKeyed(HelloMessage(kNonce), kA, CheckKey{kNonce, rejoined}));
  EXPECT_FALSE(TakesKeyed(HelloMessage(kNonce), kA, key));
  // Without a session, nobody's.
  ASSERT_EQ(tarn_CloseSession(), TARN_OK);
  EXPECT_FALSE(TakesKeyed(HelloMessage(kNonce), kA, CheckKey{kNonce, rejoined}));
}

// A proven client's address that speaks plain (what the frame receive hands
// on): a request at least as long as the challenge gets one, paced per
// address with the same value; only the echo of that value ends the entry.
TEST_F(ServerHandlers, PlainRequestFromAProvenAddressIsChallengedAndOnlyItsEchoEndsTheEntry) {
  UseTestClock(5000);
  HostCaptured(4);
  const PlayerId player = JoinWithPlayer(kA);
  DrainIncoming();
  SetPeerKey(kA, CheckKey{1, 2}, PeerRole::kClient, false);
  ASSERT_TRUE(MarkPeerProven(kA));
  auto plainFrom = [](const Bytes& m, uint32_t sender) {
    ChallengePlainFromProven(m.data(), static_cast<uint32_t>(m.size()), sender);
    return FrameCapture::Take();
  };

  const std::vector<SentFrame> first = plainFrom(EnumRequest(), kA);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].address, kA);
  ASSERT_EQ(first[0].bytes.size(), kChallengeLength);
  EXPECT_EQ(TypeOf(first[0].bytes), MSG_CHALLENGE);
  const uint64_t value = LoadU64(first[0].bytes.data() + 4);
  EXPECT_NE(value, 0u);

  gTestClockMs += kChallengeGapMs - 1;
  EXPECT_TRUE(plainFrom(JoinRequest(), kA).empty()) << "paced";
  gTestClockMs += 1;
  // Shorter than the challenge: never answered with more bytes.
  EXPECT_TRUE(plainFrom(LeaveRequest(), kA).empty());
  const std::vector<SentFrame> again = plainFrom(JoinRequest(), kA);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(LoadU64(again[0].bytes.data() + 4), value);

  // A wrong echo, or the right one from elsewhere, changes nothing.
  EXPECT_TRUE(plainFrom(ChallengeEcho(value + 1), kA).empty());
  EXPECT_TRUE(plainFrom(ChallengeEcho(value), kB).empty());
  EXPECT_EQ(Client(kA).inUse, 1u);
  EXPECT_TRUE(DrainIncoming().empty());
  PlayerDesc desc{};
  EXPECT_EQ(tarn_GetPlayerName(player, &desc), TARN_OK);

  // The echo: the old entry ends with its player and its key, and the
  // address is a stranger whose plain join is heard as any other.
  EXPECT_TRUE(plainFrom(ChallengeEcho(value), kA).empty());
  EXPECT_EQ(tarn_GetPlayerName(player, &desc), TARN_ERR_NO_SUCH_PLAYER);
  EXPECT_FALSE(FindPeerCheck(kA).keyed);
  EXPECT_EQ(U16At(Answer(JoinRequest(), kA), 4), kJoinAccepted);
  UseRealClock();
}

TEST_F(ServerHandlers, SessionThatRequiresProofGivesAStrangerAPlaceOnlyAfterItsEcho) {
  UseTestClock(5000);
  for (const bool required : {false, true}) {
    HostCaptured(4);
    {
      std::lock_guard<std::mutex> hold(State().host.lock);
      State().host.requireProof = required;
    }
    // A flood of forged joins from more addresses than there are places.
    uint32_t challenged = 0;
    for (uint32_t i = 20; i < 40; ++i) {
      const Bytes answer = Answer(JoinRequest(), LoopbackAddress(static_cast<uint8_t>(i)));
      if (TypeOf(answer) == MSG_CHALLENGE) {
        EXPECT_EQ(answer.size(), kChallengeLength);
        challenged += 1;
      }
    }
    if (!required) {
      // The control: every place taken by the first forged joins.
      EXPECT_EQ(challenged, 0u);
      EXPECT_EQ(U16At(Answer(JoinRequest(), kA), 4), kJoinRefused);
      ASSERT_EQ(tarn_CloseSession(), TARN_OK);
      continue;
    }
    EXPECT_EQ(challenged, 20u);
    for (uint32_t i = 20; i < 40; ++i) EXPECT_EQ(Client(LoopbackAddress(static_cast<uint8_t>(i))).inUse, 0u);
    // Another application is refused at once, as ever.
    const Bytes refused = Answer(JoinRequest("", kOtherGuid), kA);
    EXPECT_EQ(TypeOf(refused), MSG_JOIN_REPLY);
    EXPECT_EQ(U16At(refused, 4), kJoinRefused);

    const Bytes challenge = Answer(JoinRequest(), kA);
    ASSERT_EQ(TypeOf(challenge), MSG_CHALLENGE);
    const uint64_t value = LoadU64(challenge.data() + 4);
    // Recomputed, not kept: the same within its epoch, another elsewhere.
    EXPECT_EQ(LoadU64(Answer(JoinRequest(), kA).data() + 4), value);
    EXPECT_NE(LoadU64(Answer(JoinRequest(), kB).data() + 4), value);

    // A wrong echo, the right one from another address, or one too late
    // gives no place.
    EXPECT_TRUE(Deliver(ChallengeEcho(value + 1), kA).empty());
    EXPECT_TRUE(Deliver(ChallengeEcho(value), kB).empty());
    EXPECT_EQ(TypeOf(Answer(JoinRequest(), kA)), MSG_CHALLENGE);
    EXPECT_EQ(TypeOf(Answer(JoinRequest(), kB)), MSG_CHALLENGE);
    gTestClockMs += kChallengeEpochsTaken << kChallengeEpochShift;
    EXPECT_TRUE(Deliver(ChallengeEcho(value), kA).empty());
    EXPECT_EQ(TypeOf(Answer(JoinRequest(), kA)), MSG_CHALLENGE);

    // The echo of a fresh challenge, still good two epochs on, lets the
    // next join take a place; the joined client's repeat is answered as ever.
    const uint64_t fresh = LoadU64(Answer(JoinRequest(), kA).data() + 4);
    gTestClockMs += (kChallengeEpochsTaken - 1) << kChallengeEpochShift;
    EXPECT_TRUE(Deliver(ChallengeEcho(fresh), kA).empty());
    EXPECT_EQ(U16At(Answer(JoinRequest(), kA), 4), kJoinAccepted);
    EXPECT_EQ(Client(kA).inUse, 1u);
    EXPECT_EQ(U16At(Answer(JoinRequest(), kA), 4), kJoinAccepted);
    EXPECT_TRUE(Deliver(ChallengeEcho(LoadU64(Answer(JoinRequest(), kB).data() + 4)), kB).empty());
    EXPECT_EQ(U16At(Answer(JoinRequest(), kB), 4), kJoinAccepted);
    ASSERT_EQ(tarn_CloseSession(), TARN_OK);
  }
  UseRealClock();
}

}  // namespace
}  // namespace tarn::test
