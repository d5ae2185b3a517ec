// Every export's tests in every state of the library: one table of (call,
// state) -> result for all 25 exports, whose shims make the tests in their
// order before anything of a role runs.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "state/library_state.h"
#include "tarn/tarn.h"

namespace tarn::test {
namespace {

// The values are the column numbers of Row::expected and the indexes of kPhaseNames, so a new
// phase goes before kPhases and needs a name and a result in every row.
enum LibraryPhase : uint32_t { kUninitialised, kInitialised, kEndpointsOpen, kHosting, kJoined, kPhases };
const char* const kPhaseNames[kPhases] = {"uninitialised", "initialised", "endpoints open", "hosting",
                                          "joined"};

// A call with these arguments gets past its export's tests in this phase:
// what follows is a role's, which its own tests cover.
constexpr uint32_t kPastTheTests = 0xFFFFFFFFu;

// Puts the library in the phase. A session is only marked open: the calls
// that meet it have arguments that their shims refuse before any role runs.
void Enter(LibraryPhase phase) {
  // Each phase is the one before it plus one step, so the function returns as soon as the phase
  // asked for is reached. It has to start from an uninitialised library, which Leave restores.
  if (phase == kUninitialised) return;
  ASSERT_EQ(tarn_Init(), TARN_OK);
  // A receive port of the system's choosing: parallel test processes never
  // share one.
  ASSERT_EQ(tarn_SetPorts(0, 9), TARN_OK);
  if (phase == kInitialised) return;
  // Named explicitly, the loopback address keeps these endpoints off the machine's other
  // interfaces.
  ASSERT_EQ(tarn_InitTCPIP("127.0.0.1"), TARN_OK);
  if (phase == kEndpointsOpen) return;
  // Hosting and joined differ only in the role stored here. No session is created or joined, so
  // nothing that a role would set up exists, and a call that got as far as the role would work on
  // an empty session.
  SessionBlock& session = State().session;
  session.role.store(phase == kHosting ? kRoleHost : kRoleClient);
  session.inSession.store(1);
}

// Undoes Enter from any phase, and also what the row's call changed, such as the endpoints that
// tarn_InitTCPIP opens in the initialised phase.
void Leave() {
  SessionBlock& session = State().session;
  // The marks have to go before tarn_Close, which in a session goes on to the role's own closing.
  // Without them it finds open endpoints at most.
  session.inSession.store(0);
  session.role.store(kRoleNone);
  // The result is not checked, because it varies: after the uninitialised phase, for one, there is
  // usually nothing to close and the call reports that.
  tarn_Close();
}

// Needed only as a callback that is not null, so that tarn_EnumSessions gets past that test to the
// ones behind it.
void TARN_CALL IgnoreSession(SessionDesc*, uint32_t) {}

// One call with fixed arguments. An export has several rows where different arguments are stopped
// by different tests; the text in call tells them apart in a failure message.
struct Row {
  const char* call;
  std::function<uint32_t()> run;
  uint32_t expected[kPhases];
};

// Everything but the size and the player limit stays zero, so the size alone decides whether a
// description passes the size test.
SessionDesc Desc(uint32_t size) {
  SessionDesc d{};
  d.size = size;
  d.maxPlayers = 4;
  return d;
}

std::vector<Row> Rows() {
  // The records are static because the lambdas run after Rows has returned. Static storage also
  // lets them use the records without a capture.
  static SessionDesc valid = Desc(TARN_SESSION_DESC_SIZE);
  // One byte short is the nearest size that has to be refused.
  static SessionDesc shortDesc = Desc(TARN_SESSION_DESC_SIZE - 1);
  static PlayerDesc player{};
  // Claims one byte of player data while the data pointer is null, which counts as a bad parameter
  // even before the session is looked for.
  static PlayerDesc dataWithoutBytes{};
  dataWithoutBytes.playerDataSize = 1;
  static PlayerId id = 0;
  static const uint8_t data[1] = {7};
  // Short names keep the table's columns readable. Read across, a row shows the order of an
  // export's tests, since the earliest failing test gives the answer. tarn_SendToClient without
  // data answers kNoSession with the endpoints open and kParam once in a session, so it looks for
  // the session before the arguments. tarn_CreatePlayer without records answers kParam in both, so
  // it takes them the other way round. When joined, tarn_SendToClient answers kParam for missing
  // data but TARN_ERR_NOT_HOST for good data: the role is tested last.
  constexpr uint32_t B = kPastTheTests;
  constexpr uint32_t kOk = TARN_OK;
  constexpr uint32_t kNotInit = TARN_ERR_NOT_INITIALIZED;
  constexpr uint32_t kClosed = TARN_ERR_TCPIP_NOT_STARTED;
  constexpr uint32_t kParam = TARN_ERR_INVALID_PARAM;
  constexpr uint32_t kNoSession = TARN_ERR_NO_SESSION;
  constexpr uint32_t kInSession = TARN_ERR_IN_SESSION;
  constexpr uint32_t kSize = TARN_ERR_BAD_DESC_SIZE;
  // Phases: uninitialised, initialised, endpoints open, hosting, joined.
  return {
      {"tarn_Init", [] { return tarn_Init(); }, {kOk, kOk, kOk, B, B}},
      {"tarn_Close", [] { return tarn_Close(); }, {kNotInit, kClosed, kOk, B, B}},
      {"tarn_InitTCPIP", [] { return tarn_InitTCPIP(nullptr); }, {kNotInit, kOk, kOk, kOk, kOk}},
      {"tarn_CloseTCPIP", [] { return tarn_CloseTCPIP(); }, {kNotInit, kClosed, kOk, B, B}},
      {"tarn_SetPorts", [] { return tarn_SetPorts(0, 9); }, {kNotInit, kOk, kOk, kOk, kOk}},
      {"tarn_SetDynamicPortUsage", [] { return tarn_SetDynamicPortUsage(0); },
       {kNotInit, kOk, kOk, kOk, kOk}},
      {"tarn_GetRecvPort", [] { return tarn_GetRecvPort(nullptr); },
       {kNotInit, kParam, kParam, kParam, kParam}},
      {"tarn_EnableServerCompression", [] { return tarn_EnableServerCompression(0); },
       {kOk, kOk, kOk, kOk, kOk}},
      {"tarn_EnableClientCompression", [] { return tarn_EnableClientCompression(0); },
       {kOk, kOk, kOk, kOk, kOk}},
      {"tarn_EnableLogFile", [] { return tarn_EnableLogFile(nullptr, 0); }, {kOk, kOk, kOk, kOk, kOk}},
      {"tarn_LoadIPFilterFile", [] { return tarn_LoadIPFilterFile(nullptr); },
       {TARN_ERR_FILTER_FILE, TARN_ERR_FILTER_FILE, TARN_ERR_FILTER_FILE, TARN_ERR_FILTER_FILE,
        TARN_ERR_FILTER_FILE}},
      {"tarn_EnumSessions (no desc)", [] { return tarn_EnumSessions(nullptr, 0, IgnoreSession, 0, 0); },
       {kNotInit, kClosed, kParam, kParam, kParam}},
      {"tarn_EnumSessions (no callback)", [] { return tarn_EnumSessions(&valid, 0, nullptr, 0, 0); },
       {kNotInit, kClosed, kParam, kParam, kParam}},
      {"tarn_EnumSessions", [] { return tarn_EnumSessions(&valid, 0, IgnoreSession, 0, 0); },
       {kNotInit, kClosed, B, kInSession, kInSession}},
      {"tarn_StopEnumSessions", [] { return tarn_StopEnumSessions(); },
       {kNotInit, kClosed, TARN_ERR_ENUM_NOT_RUNNING, TARN_ERR_ENUM_NOT_RUNNING,
        TARN_ERR_ENUM_NOT_RUNNING}},
      {"tarn_JoinSession (no desc)", [] { return tarn_JoinSession(nullptr); },
       {kNotInit, kClosed, kParam, kParam, kParam}},
      {"tarn_JoinSession (short desc)", [] { return tarn_JoinSession(&shortDesc); },
       {kNotInit, kClosed, kSize, kSize, kSize}},
      {"tarn_JoinSession", [] { return tarn_JoinSession(&valid); },
       {kNotInit, kClosed, TARN_ERR_SESSION_NOT_FOUND, kInSession, kInSession}},
      {"tarn_CancelJoin", [] { return tarn_CancelJoin(); }, {kOk, kOk, kOk, kOk, kOk}},
      {"tarn_HostSession (no desc)", [] { return tarn_HostSession(nullptr); },
       {kNotInit, kClosed, kParam, kParam, kParam}},
      {"tarn_HostSession (short desc)", [] { return tarn_HostSession(&shortDesc); },
       {kNotInit, kClosed, kSize, kSize, kSize}},
      {"tarn_HostSession", [] { return tarn_HostSession(&valid); },
       {kNotInit, kClosed, B, kInSession, kInSession}},
      {"tarn_CloseSession", [] { return tarn_CloseSession(); }, {kNotInit, kClosed, kNoSession, B, B}},
      {"tarn_CreatePlayer (no records)", [] { return tarn_CreatePlayer(nullptr, nullptr, 0); },
       {kNotInit, kClosed, kParam, kParam, kParam}},
      {"tarn_CreatePlayer (a size without data)", [] { return tarn_CreatePlayer(&id, &dataWithoutBytes, 0); },
       {kNotInit, kClosed, kParam, kParam, kParam}},
      {"tarn_CreatePlayer", [] { return tarn_CreatePlayer(&id, &player, 0); },
       {kNotInit, kClosed, kNoSession, B, B}},
      {"tarn_DestroyPlayer", [] { return tarn_DestroyPlayer(1); }, {kNotInit, kClosed, kNoSession, B, B}},
      {"tarn_GetPlayerName", [] { return tarn_GetPlayerName(1, nullptr); },
       {kNotInit, kClosed, kNoSession, kParam, kParam}},
      {"tarn_GetServerId", [] { return tarn_GetServerId(nullptr); },
       {kNotInit, kClosed, kNoSession, kParam, kParam}},
      {"tarn_GetMessage", [] { return tarn_GetMessage(nullptr, nullptr, nullptr); },
       {kNotInit, kClosed, kNoSession, kParam, kParam}},
      // A time-out of 0 only tests: nothing waits in a session only marked open.
      {"tarn_WaitForMessage", [] { return tarn_WaitForMessage(0); },
       {kNotInit, kClosed, kNoSession, TARN_ERR_NO_MESSAGE, TARN_ERR_NO_MESSAGE}},
      {"tarn_SendToClient (no data)", [] { return tarn_SendToClient(nullptr, 1, 1); },
       {kNotInit, kClosed, kNoSession, kParam, kParam}},
      {"tarn_SendToClient (size 0)", [] { return tarn_SendToClient(data, 0, 1); },
       {kNotInit, kClosed, kNoSession, kParam, kParam}},
      {"tarn_SendToClient", [] { return tarn_SendToClient(data, 1, 1); },
       {kNotInit, kClosed, kNoSession, B, TARN_ERR_NOT_HOST}},
      {"tarn_SendToServer (no data)", [] { return tarn_SendToServer(nullptr, 1); },
       {kNotInit, kClosed, kNoSession, kParam, kParam}},
      {"tarn_SendToServer (size 0)", [] { return tarn_SendToServer(data, 0); },
       {kNotInit, kClosed, kNoSession, kParam, kParam}},
      {"tarn_SendToServer", [] { return tarn_SendToServer(data, 1); },
       {kNotInit, kClosed, kNoSession, TARN_ERR_NOT_CLIENT, B}},
  };
}

TEST(ExportChecks, EveryExportAnswersEveryPhaseAsItsTestsOrderSays) {
  // An earlier test in the same process may have left the library initialised, and the first phase
  // needs it uninitialised.
  tarn_Close();
  for (const Row& row : Rows()) {
    for (uint32_t phase = 0; phase < kPhases; ++phase) {
      // Skipped, not merely unchecked: the call would run a role's code, for example host a real
      // session, or close one that is only marked open.
      if (row.expected[phase] == kPastTheTests) continue;
      // Every pair of row and phase gets a fresh library, because many calls change the state they
      // are tested in. tarn_Close, for one, would leave nothing open for the next row.
      Enter(static_cast<LibraryPhase>(phase));
      // EXPECT rather than ASSERT, so that a wrong answer does not skip Leave and spoil the pairs
      // that follow.
      EXPECT_EQ(row.run(), row.expected[phase]) << row.call << " when " << kPhaseNames[phase];
      Leave();
    }
  }
}

}  // namespace
}  // namespace tarn::test
