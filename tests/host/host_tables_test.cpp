// The host side of the session functions and the tables behind them.
#include <gtest/gtest.h>

#include <cstring>

#include "host/hosting.h"
#include "hosted_session.h"
#include "protocol/player_id.h"

namespace tarn::test {
namespace {

using HostTables = HostedSessionTest;

// A null descriptor is refused before its size is read. The sizes tried are that of a zeroed
// descriptor and those one byte either side of 256, so the size has to match exactly. The closing
// tarn_CreatePlayer has good arguments, so its error can only come from the refused hostings
// having opened nothing.
TEST_F(HostTables, HostingChecksInOrderAndChangesNothingWhenRefused) {
  SessionDesc desc = MakeSessionDesc(4);
  EXPECT_EQ(tarn_HostSession(nullptr), TARN_ERR_INVALID_PARAM);
  for (uint32_t size : {0u, 255u, 257u}) {
    desc.size = size;
    EXPECT_EQ(tarn_HostSession(&desc), TARN_ERR_BAD_DESC_SIZE) << size;
  }
  PlayerId id = 0;
  PlayerDesc player = MakePlayerDesc("p");
  EXPECT_EQ(tarn_CreatePlayer(&id, &player, 0), TARN_ERR_NO_SESSION);
}

// Each call with null arguments is expected to give the same error as its twin with usable ones,
// which shows that the session is tested first.
TEST_F(HostTables, SessionFunctionsNeedAnOpenSessionBeforeTheirArguments) {
  PlayerDesc out{};
  PlayerId id = 0;
  uint32_t size = 0;
  uint32_t tag = 0;
  uint8_t byte = 1;
  EXPECT_EQ(tarn_GetPlayerName(kFirstPlayerId, nullptr), TARN_ERR_NO_SESSION);
  EXPECT_EQ(tarn_GetPlayerName(kFirstPlayerId, &out), TARN_ERR_NO_SESSION);
  EXPECT_EQ(tarn_GetServerId(nullptr), TARN_ERR_NO_SESSION);
  EXPECT_EQ(tarn_GetServerId(&id), TARN_ERR_NO_SESSION);
  EXPECT_EQ(tarn_DestroyPlayer(kFirstPlayerId), TARN_ERR_NO_SESSION);
  EXPECT_EQ(tarn_CloseSession(), TARN_ERR_NO_SESSION);
  EXPECT_EQ(tarn_GetMessage(nullptr, nullptr, nullptr), TARN_ERR_NO_SESSION);
  EXPECT_EQ(tarn_GetMessage(&byte, &size, &tag), TARN_ERR_NO_SESSION);
  EXPECT_EQ(tarn_SendToClient(nullptr, 0, kFirstPlayerId), TARN_ERR_NO_SESSION);
  // The exception to the order above: creating a player refuses null pointers even with no session
  // open. With good arguments the same call gives TARN_ERR_NO_SESSION.
  EXPECT_EQ(tarn_CreatePlayer(nullptr, nullptr, 0), TARN_ERR_INVALID_PARAM);
}

TEST_F(HostTables, ArgumentsAreTestedOnceASessionIsOpen) {
  HostCaptured(2);
  PlayerDesc desc = MakePlayerDesc("p");
  PlayerId id = 0;
  EXPECT_EQ(tarn_CreatePlayer(nullptr, &desc, 0), TARN_ERR_INVALID_PARAM);
  EXPECT_EQ(tarn_CreatePlayer(&id, nullptr, 0), TARN_ERR_INVALID_PARAM);
  // MakePlayerDesc left playerData null, so a size of 3 now claims data that is not there, and the
  // pair is refused.
  desc.playerDataSize = 3;
  EXPECT_EQ(tarn_CreatePlayer(&id, &desc, 0), TARN_ERR_INVALID_PARAM);
  // No player exists yet, so getting TARN_ERR_INVALID_PARAM rather than TARN_ERR_NO_SUCH_PLAYER
  // shows that the pointer is tested before the id is looked up.
  EXPECT_EQ(tarn_GetPlayerName(kFirstPlayerId, nullptr), TARN_ERR_INVALID_PARAM);
  EXPECT_EQ(tarn_GetServerId(nullptr), TARN_ERR_INVALID_PARAM);
  uint32_t size = 0;
  EXPECT_EQ(tarn_GetMessage(nullptr, &size, &size), TARN_ERR_INVALID_PARAM);
}

TEST_F(HostTables, HostingWhileASessionIsOpenIsRefusedAndChangesNothing) {
  HostCaptured(3, "secret");
  PlayerDesc desc = MakePlayerDesc("host");
  PlayerId id = 0;
  ASSERT_EQ(tarn_CreatePlayer(&id, &desc, TARN_PLAYER_SERVER), TARN_OK);
  // 9 differs from the 3 already hosted, so a refused call that still wrote its descriptor would
  // show in maxPlayers below.
  SessionDesc other = MakeSessionDesc(9);
  EXPECT_EQ(tarn_HostSession(&other), TARN_ERR_IN_SESSION);
  PlayerId server = 0;
  EXPECT_EQ(tarn_GetServerId(&server), TARN_OK);
  EXPECT_EQ(server, id);
  std::lock_guard<std::mutex> hold(State().host.lock);
  EXPECT_EQ(State().session.hostedDesc.maxPlayers, 3u);
  // MakeSessionDesc puts 7 in currentPlayers. Reading 1 here means that hosting began its own
  // count at zero and the one created player was added to it.
  EXPECT_EQ(State().session.hostedDesc.currentPlayers, 1u);
}

void TARN_CALL IgnoreSession(SessionDesc*, uint32_t) {}

TEST_F(HostTables, TablesTooLargeToAllocateLeaveNoSessionOpen) {
  // A hosting that fails leaves what ran before it alone.
  ASSERT_EQ(tarn_InitTCPIP("127.0.0.2"), TARN_OK);
  SessionDesc wanted = MakeSessionDesc(0);
  // The search is started before the failing hostings so that stopping it afterwards can show it
  // was left alone.
  ASSERT_EQ(tarn_EnumSessions(&wanted, 0, IgnoreSession, 0, 0), TARN_OK);
  // Player ids count up from 0x10000, so a table of 0xFFFFFFFF entries would need ids beyond 32
  // bits. With 0xFFFEFFFF entries the last id would be 0xFFFFFFFE, which still fits.
  std::vector<uint32_t> sizes = {0xFFFFFFFFu};
  // On a 32-bit target this table's size in bytes does not fit an address.
  if (sizeof(void*) == 4) sizes.push_back(0xFFFEFFFFu);
  for (uint32_t maxPlayers : sizes) {
    SessionDesc desc = MakeSessionDesc(maxPlayers);
    EXPECT_EQ(tarn_HostSession(&desc), TARN_ERR_OUT_OF_MEMORY) << maxPlayers;
    EXPECT_EQ(tarn_CloseSession(), TARN_ERR_NO_SESSION);
  }
  EXPECT_EQ(tarn_StopEnumSessions(), TARN_OK);
  SessionDesc desc = MakeSessionDesc(2);
  EXPECT_EQ(tarn_HostSession(&desc), TARN_OK);
}

// Picks the thread by its address, so that only the host's server thread fails to start and the
// library's other threads are unaffected.
bool FailServerThread(const LibraryThread& t) { return &t == &State().host.link.thread; }

TEST_F(HostTables, AServerThreadThatCannotStartLeavesNoSession) {
  SessionDesc desc = MakeSessionDesc(4);
  SetStartFaultForTesting(FailServerThread);
  EXPECT_EQ(tarn_HostSession(&desc), TARN_ERR_OUT_OF_MEMORY);
  // The hook is cleared here because the fixture's TearDown does not do it, and the last hosting
  // of this test needs its thread to start. The check above is an EXPECT, so a failure there still
  // reaches this line.
  SetStartFaultForTesting(nullptr);
  const LibraryState& s = State();
  // A failed start has to undo the whole hosting: session flag, role, both tables and both queues.
  // Anything left behind would make the next hosting find a session open or lose the old memory.
  EXPECT_EQ(s.session.inSession.load(), 0u);
  EXPECT_EQ(s.session.role.load(), kRoleNone);
  EXPECT_EQ(s.host.link.thread.running.load(), 0u);
  EXPECT_FALSE(s.host.link.thread.thread.joinable());
  EXPECT_EQ(s.host.playerTable, nullptr);
  EXPECT_EQ(s.host.clientTable, nullptr);
  EXPECT_EQ(s.host.link.incoming.slots, nullptr);
  EXPECT_EQ(s.host.link.outgoing.slots, nullptr);
  EXPECT_EQ(tarn_CloseSession(), TARN_ERR_NO_SESSION);
  EXPECT_EQ(tarn_HostSession(&desc), TARN_OK);
}

TEST_F(HostTables, PasswordSetsFlagBit3AndAnApplicationBitStays) {
  struct Case {
    const char* password;
    uint32_t flags;
    uint32_t hostedFlags;
  };
  // A password that is not empty adds 0x8 to the caller's flags, as in 0x101 | 0x8 = 0x109. An
  // empty one adds nothing and clears nothing, so a caller's own 0x8 stays, and so does
  // 0x80000001.
  const Case cases[] = {
      {"", 0x0, 0x0},       {"pw", 0x0, 0x8},     {"pw", 0x8, 0x8},
      {"", 0x8, 0x8},       {"pw", 0x101, 0x109}, {"", 0x80000001, 0x80000001},
  };
  for (const Case& c : cases) {
    HostCaptured(2, c.password, c.flags);
    {
      // The mutex is not recursive, so this inner scope gives it up before tarn_CloseSession works
      // on the same host state.
      std::lock_guard<std::mutex> hold(State().host.lock);
      EXPECT_EQ(State().session.hostedDesc.flags, c.hostedFlags) << c.password << c.flags;
      EXPECT_EQ(State().session.hostedDesc.currentPlayers, 0u);
    }
    // Closing has to succeed on each round, since the next HostCaptured would otherwise be refused
    // with TARN_ERR_IN_SESSION.
    ASSERT_EQ(tarn_CloseSession(), TARN_OK);
  }
}

TEST_F(HostTables, MaxPlayersZeroHostsWithEmptyTables) {
  HostCaptured(0);
  PlayerDesc desc = MakePlayerDesc("p");
  // A value no create could have given here, to show that a refused create leaves the caller's id
  // as it was.
  PlayerId id = 0x1234;
  EXPECT_EQ(tarn_CreatePlayer(&id, &desc, 0), TARN_ERR_PLAYER_NOT_CREATED);
  EXPECT_EQ(id, 0x1234u);
  EXPECT_EQ(U16At(Answer(JoinRequest(), LoopbackAddress(3)), 6), kJoinReasonNoRoom);
  EXPECT_EQ(tarn_CloseSession(), TARN_OK);
}

TEST_F(HostTables, MaxPlayersOneLeavesRoomForOneHostPlayerAndNoClient) {
  HostCaptured(1);
  // The client asks while the table is still empty, so the refusal comes from the session's size
  // and not from a player already holding the only entry.
  EXPECT_EQ(U16At(Answer(JoinRequest(), LoopbackAddress(3)), 6), kJoinReasonNoRoom);
  PlayerDesc desc = MakePlayerDesc("p");
  PlayerId id = 0;
  EXPECT_EQ(tarn_CreatePlayer(&id, &desc, 0), TARN_OK);
  EXPECT_EQ(id, kFirstPlayerId);
  PlayerId untouched = 0x4321;
  EXPECT_EQ(tarn_CreatePlayer(&untouched, &desc, 0), TARN_ERR_PLAYER_NOT_CREATED);
  EXPECT_EQ(untouched, 0x4321u);
}

TEST_F(HostTables, FullTableRefusesAndLowestFreeEntryIsReusedWithItsPlayerId) {
  HostCaptured(3);
  PlayerDesc desc = MakePlayerDesc("p");
  PlayerId ids[3] = {};
  for (PlayerId& id : ids) ASSERT_EQ(tarn_CreatePlayer(&id, &desc, 0), TARN_OK);
  // An id is 0x10000 plus the index of the player's entry, so three creates in an empty table give
  // indexes 0, 1 and 2.
  EXPECT_EQ(ids[0], 0x10000u);
  EXPECT_EQ(ids[1], 0x10001u);
  EXPECT_EQ(ids[2], 0x10002u);
  PlayerId untouched = 0x7777;
  EXPECT_EQ(tarn_CreatePlayer(&untouched, &desc, 0), TARN_ERR_PLAYER_NOT_CREATED);
  EXPECT_EQ(untouched, 0x7777u);

  // The higher entry is freed first. Reuse in the order of freeing would give back 0x10002, while
  // taking the lowest free entry gives 0x10001.
  ASSERT_EQ(tarn_DestroyPlayer(ids[2]), TARN_OK);
  ASSERT_EQ(tarn_DestroyPlayer(ids[1]), TARN_OK);
  PlayerId again = 0;
  ASSERT_EQ(tarn_CreatePlayer(&again, &desc, 0), TARN_OK);
  EXPECT_EQ(again, ids[1]);
  std::lock_guard<std::mutex> hold(State().host.lock);
  // Three created, two destroyed and one created again leave 2.
  EXPECT_EQ(State().session.hostedDesc.currentPlayers, 2u);
}

TEST_F(HostTables, PlayerIdsThatNameNoPlayerGiveNoSuchPlayer) {
  HostCaptured(4);
  PlayerDesc desc = MakePlayerDesc("p");
  PlayerId first = 0;
  PlayerId destroyed = 0;
  ASSERT_EQ(tarn_CreatePlayer(&first, &desc, 0), TARN_OK);
  ASSERT_EQ(tarn_CreatePlayer(&destroyed, &desc, 0), TARN_OK);
  ASSERT_EQ(tarn_DestroyPlayer(destroyed), TARN_OK);
  const uint8_t byte = 1;
  // In turn: zero, the id just below the first, the id just past a table of 4 (indexes 0 to 3), an
  // entry whose player is gone, and the largest 32-bit value.
  for (PlayerId id : {0u, 0xFFFFu, 0x10000u + 4u, destroyed, 0xFFFFFFFFu}) {
    PlayerDesc out{};
    EXPECT_EQ(tarn_GetPlayerName(id, &out), TARN_ERR_NO_SUCH_PLAYER) << id;
    EXPECT_EQ(tarn_DestroyPlayer(id), TARN_ERR_NO_SUCH_PLAYER) << id;
    EXPECT_EQ(tarn_SendToClient(&byte, 1, id), TARN_ERR_NO_SUCH_PLAYER) << id;
  }
}

TEST_F(HostTables, PlayerNameGivesTheLibrarysCopyOfThePlayerData) {
  HostCaptured(4);
  PlayerDesc bare = MakePlayerDesc("bare");
  uint8_t data[5] = {1, 2, 3, 4, 5};
  PlayerDesc rich = MakePlayerDesc("rich", data, sizeof data);
  PlayerId bareId = 0;
  PlayerId richId = 0;
  ASSERT_EQ(tarn_CreatePlayer(&bareId, &bare, 0), TARN_OK);
  ASSERT_EQ(tarn_CreatePlayer(&richId, &rich, 0), TARN_OK);
  // Changing the caller's buffer after the create shows whether the library kept the bytes or only
  // the pointer; the first byte must still read 1 below.
  data[0] = 99;

  PlayerDesc out{};
  ASSERT_EQ(tarn_GetPlayerName(bareId, &out), TARN_OK);
  EXPECT_STREQ(out.name, "bare");
  EXPECT_EQ(out.playerDataSize, 0u);
  EXPECT_EQ(out.playerData, nullptr);

  ASSERT_EQ(tarn_GetPlayerName(richId, &out), TARN_OK);
  EXPECT_STREQ(out.name, "rich");
  ASSERT_EQ(out.playerDataSize, 5u);
  ASSERT_NE(out.playerData, nullptr);
  EXPECT_NE(out.playerData, static_cast<const void*>(data));
  const uint8_t expected[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(std::memcmp(out.playerData, expected, 5), 0);
}

TEST_F(HostTables, ServerPlayerFollowsCreationReplacementAndDestruction) {
  HostCaptured(4);
  PlayerDesc desc = MakePlayerDesc("p");
  PlayerId server = 0;
  ASSERT_EQ(tarn_GetServerId(&server), TARN_OK);
  EXPECT_EQ(server, TARN_NO_PLAYER);

  PlayerId plain = 0, first = 0, second = 0, reuse = 0;
  ASSERT_EQ(tarn_CreatePlayer(&plain, &desc, 0), TARN_OK);
  ASSERT_EQ(tarn_GetServerId(&server), TARN_OK);
  EXPECT_EQ(server, TARN_NO_PLAYER);
  // The extra bits 0x6 must not matter: bit 0 alone makes a server player.
  ASSERT_EQ(tarn_CreatePlayer(&first, &desc, TARN_PLAYER_SERVER | 0x6), TARN_OK);
  ASSERT_EQ(tarn_GetServerId(&server), TARN_OK);
  EXPECT_EQ(server, first);
  // A second server player takes the role over without an error, and the first stays in the
  // session as an ordinary player, as the last check of this test confirms.
  ASSERT_EQ(tarn_CreatePlayer(&second, &desc, TARN_PLAYER_SERVER), TARN_OK);
  ASSERT_EQ(tarn_GetServerId(&server), TARN_OK);
  EXPECT_EQ(server, second);

  ASSERT_EQ(tarn_DestroyPlayer(second), TARN_OK);
  ASSERT_EQ(tarn_GetServerId(&server), TARN_OK);
  // The role does not fall back to the first player, although that one was also created with bit 0
  // and still exists.
  EXPECT_EQ(server, TARN_NO_PLAYER);
  // A later player in the same entry, without bit 0, is no server player.
  ASSERT_EQ(tarn_CreatePlayer(&reuse, &desc, 0), TARN_OK);
  EXPECT_EQ(reuse, second);
  ASSERT_EQ(tarn_GetServerId(&server), TARN_OK);
  EXPECT_EQ(server, TARN_NO_PLAYER);
  PlayerDesc out{};
  EXPECT_EQ(tarn_GetPlayerName(first, &out), TARN_OK);
}

TEST_F(HostTables, DestroyQueuesANoticeButTheHostsOwnCreateDoesNot) {
  HostCaptured(4);
  PlayerDesc desc = MakePlayerDesc("p");
  PlayerId id = 0;
  ASSERT_EQ(tarn_CreatePlayer(&id, &desc, TARN_PLAYER_SERVER), TARN_OK);
  EXPECT_TRUE(DrainIncoming().empty());
  ASSERT_EQ(tarn_DestroyPlayer(id), TARN_OK);
  std::vector<Incoming> incoming = DrainIncoming();
  ASSERT_EQ(incoming.size(), 1u);
  EXPECT_EQ(incoming[0].tag, 0u);
  // The last four bytes are the destroyed player's id with the low byte first: 0, 0, 1, 0 is
  // 0x00010000, the first id given out.
  EXPECT_EQ(incoming[0].bytes, (Bytes{0x51, 0x10, 8, 0, 0, 0, 1, 0}));
  uint8_t buffer[8] = {};
  // DrainIncoming has emptied the queue, so this call fails, and the odd starting values show that
  // it writes neither size nor tag.
  uint32_t size = 0xAA;
  uint32_t tag = 0xBB;
  EXPECT_EQ(tarn_GetMessage(buffer, &size, &tag), TARN_ERR_NO_MESSAGE);
  EXPECT_EQ(size, 0xAAu);
  EXPECT_EQ(tag, 0xBBu);
}

TEST_F(HostTables, ClosingThenHostingAgainStartsEmpty) {
  HostCaptured(3);
  PlayerDesc desc = MakePlayerDesc("p");
  PlayerId id = 0;
  ASSERT_EQ(tarn_CreatePlayer(&id, &desc, TARN_PLAYER_SERVER), TARN_OK);
  // Reusing id means that the later destroy removes this second player. The server player, its
  // role and a waiting notice are therefore all present when the session closes, and none may
  // reach the next one.
  ASSERT_EQ(tarn_CreatePlayer(&id, &desc, 0), TARN_OK);
  ASSERT_EQ(tarn_DestroyPlayer(id), TARN_OK);  // leaves a notice waiting
  ASSERT_EQ(tarn_CloseSession(), TARN_OK);
  EXPECT_EQ(tarn_CloseSession(), TARN_ERR_NO_SESSION);

  HostCaptured(3);
  PlayerId server = 0;
  ASSERT_EQ(tarn_GetServerId(&server), TARN_OK);
  EXPECT_EQ(server, TARN_NO_PLAYER);
  EXPECT_TRUE(DrainIncoming().empty());
  PlayerDesc out{};
  EXPECT_EQ(tarn_GetPlayerName(kFirstPlayerId, &out), TARN_ERR_NO_SUCH_PLAYER);
  ASSERT_EQ(tarn_CreatePlayer(&id, &desc, 0), TARN_OK);
  EXPECT_EQ(id, kFirstPlayerId);
  std::lock_guard<std::mutex> hold(State().host.lock);
  EXPECT_EQ(State().session.hostedDesc.currentPlayers, 1u);
}

TEST_F(HostTables, CloseTcpipAndCloseEndAHostedSession) {
  HostCaptured(3);
  ASSERT_EQ(tarn_CloseTCPIP(), TARN_OK);
  EXPECT_EQ(State().session.inSession, 0u);
  EXPECT_FALSE(State().host.link.thread.thread.joinable());
  // tarn_CloseTCPIP ended the endpoints along with the session, so they must be opened again
  // before hosting, though without another tarn_Init.
  ASSERT_EQ(tarn_InitTCPIP(nullptr), TARN_OK);
  HostCaptured(3);
  EXPECT_EQ(tarn_Close(), TARN_OK);
  EXPECT_FALSE(State().host.link.thread.thread.joinable());
}

}  // namespace
}  // namespace tarn::test

namespace tarn::test {
namespace {

// A game may end its process while it hosts, without closing the library.
TEST(HostingAtExit, ProcessMayEndWhileASessionIsHosted) {
  // The threadsafe style runs the test program anew for the child instead of only forking, so the
  // child does not inherit a process in which other threads were running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // std::exit destroys static objects but not the locals here, and nothing has closed the session.
  // A std::thread destroyed while still joinable would call std::terminate, and the exit code
  // would not be 0. Code 3 keeps a failed hosting from passing as a good end.
  EXPECT_EXIT(
      {
        TestPeer peer(2);
        tarn_Init();
        tarn_SetPorts(0, peer.Port());
        tarn_InitTCPIP(nullptr);
        SessionDesc desc = MakeSessionDesc(4);
        if (tarn_HostSession(&desc) != TARN_OK) std::exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tarn::test
