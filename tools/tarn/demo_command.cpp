// `tarn demo`: a host and a client as two processes on loopback. The tool
// starts itself as `tarn host` and then walks, as the client, through every
// step a game takes, saying what each one does and checking that it did.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "guid_text.h"
#include "notice_fields.h"
#include "options.h"
#include "platform/process.h"
#include "results.h"
#include "session_finder.h"
#include "tarn/tarn.h"

namespace tarn::tool {

namespace {

using Clock = std::chrono::steady_clock;

// Given to the host as --password and copied into the join request, so the two sides cannot drift
// apart.
const char kPassword[] = "demo password";
// The host's --close-on text. The host compares it with the whole message, so it must be sent
// exactly as it stands here.
const char kCloseWord[] = "goodbye";

// RunDemo takes step 1 for starting the host, and Walk counts on from 2.
int gStep = 0;

void Step(const char* what) {
  std::printf("\n[demo] step %d: %s\n", ++gStep, what);
  // Flushed at once, so that each line shows before the waits that follow, even when standard
  // output is a pipe.
  std::fflush(stdout);
}

void Note(const std::string& what) {
  std::printf("[demo]   %s\n", what.c_str());
  std::fflush(stdout);
}

bool Check(bool ok, const std::string& what) {
  std::printf("[demo]   %s %s\n", ok ? "ok:" : "FAILED:", what.c_str());
  std::fflush(stdout);
  return ok;
}

// Passes the comparison on to Check. The expected name is added only on a mismatch, so a passing
// line stays short.
bool CheckResult(uint32_t got, uint32_t want, const std::string& call) {
  return Check(got == want, call + " returned " + ResultName(got) +
                                (got == want ? "" : ", expected " + ResultName(want)));
}

// Takes the first call's result instead of making that call itself, so that JoinAndCreate can
// check it first. A first result other than pending comes straight back. After 10 seconds without
// a decision the result is still TARN_ERR_JOIN_PENDING, which the caller's check reports as a
// failure.
uint32_t PollJoin(SessionDesc& desc, uint32_t first) {
  uint32_t r = first;
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (r == TARN_ERR_JOIN_PENDING && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    r = tarn_JoinSession(&desc);
  }
  return r;
}

// The next message within the time: data or a notice.
bool NextMessage(std::vector<uint8_t>& buffer, uint32_t* size, uint32_t* tag) {
  // The deadline is tested only between waits of up to 100 ms, so a silent host makes this fail
  // after 5 seconds or slightly more. Every result but TARN_OK counts as nothing yet and is tried
  // again.
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end) {
    if (tarn_GetMessage(buffer.data(), size, tag) == TARN_OK) return true;
    tarn_WaitForMessage(100);
  }
  return false;
}

// Reads one message and expects it to be the echo. Nothing else may be waiting on entry: a notice
// that came first would fail the comparison.
bool SendAndExpectEcho(const std::string& text, PlayerId server, std::vector<uint8_t>& buffer) {
  const uint32_t r =
      tarn_SendToServer(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
  if (!CheckResult(r, TARN_OK, "tarn_SendToServer(\"" + text + "\")")) return false;
  uint32_t size = 0;
  uint32_t tag = 0;
  if (!Check(NextMessage(buffer, &size, &tag), "tarn_GetMessage delivered the host's echo")) return false;
  // The text is cut at the received size, because the buffer is reused and may still hold the end
  // of a longer, earlier message.
  return Check(tag == server && std::string(reinterpret_cast<char*>(buffer.data()), size) == text,
               "it carries the same text, tagged with the server PlayerId " + Hex(tag));
}

// The caller fills in the identifiers and the password of join beforehand. The order matters: the
// join must be decided before the server's id is asked for and the player created. Both ids are
// written for the caller, which needs server to recognise echoes.
bool JoinAndCreate(SessionDesc& join, const char* name, PlayerId* me, PlayerId* server) {
  const uint32_t first = tarn_JoinSession(&join);
  if (!CheckResult(first, TARN_ERR_JOIN_PENDING, "the first tarn_JoinSession")) return false;
  Note("the join runs in the background; poll tarn_JoinSession until it decides");
  if (!CheckResult(PollJoin(join, first), TARN_OK, "a later tarn_JoinSession")) return false;
  if (!CheckResult(tarn_GetServerId(server), TARN_OK, "tarn_GetServerId")) return false;
  Note("the host's data will carry the tag " + Hex(*server));
  PlayerDesc player{};
  std::strcpy(player.name, name);
  const uint32_t created = tarn_CreatePlayer(me, &player, 0);
  if (!CheckResult(created, TARN_OK, "tarn_CreatePlayer(\"" + std::string(name) + "\")")) return false;
  Note("the host named the player " + Hex(*me) + " (the request leaves at once and repeats about once a second, five times at most)");
  return true;
}

// Stops at the first failed check and leaves the library as it is then, for RunDemo to close. Only
// a walk that reaches the last step closes it here.
bool Walk(uint16_t hostPort, uint16_t clientPort) {
  Step("the client opens its UDP endpoints");
  Note("it receives on port " + std::to_string(clientPort) + " and sends to port " + std::to_string(hostPort) +
       ", the host's receive port (one client per IPv4 address)");
  if (!CheckResult(tarn_Init(), TARN_OK, "tarn_Init")) return false;
  // The mirror image of the host's ports: with the host on 41000, the client receives on 41001 and
  // sends to 41000.
  tarn_SetPorts(clientPort, hostPort);
  if (!CheckResult(tarn_InitTCPIP("127.0.0.1"), TARN_OK, "tarn_InitTCPIP(\"127.0.0.1\")")) return false;

  Step("enumerate the sessions that 127.0.0.1 offers");
  std::vector<SessionDesc> found;
  FindSessions(kToolApplication, 5000, [](const SessionDesc&) { return true; }, &found);
  // Besides checking the count, this guards found[0] below, which an empty list would not have.
  if (!Check(found.size() == 1, "tarn_EnumSessions found " + std::to_string(found.size()) + " session(s)")) {
    return false;
  }
  const SessionDesc& session = found[0];
  Note("\"" + FieldText(session.appData, sizeof session.appData) + "\", instance " +
       FormatGuid(session.instanceGuid) + ", players " + std::to_string(session.currentPlayers) + "/" +
       std::to_string(session.maxPlayers));
  bool zeroed = true;
  for (char c : session.password) zeroed = zeroed && c == 0;
  if (!Check((session.flags & TARN_SESSION_PASSWORD_REQUIRED) != 0 && zeroed,
             "it requires a password, and the listing withholds it (64 zero bytes)")) {
    return false;
  }
  Note("the join request carries the password as typed but for the lowest bit of its first 12 bytes,");
  Note("where the frame keeps its check value: anyone who captures a join reads it, so it keeps honest");
  Note("players out of the wrong session, nothing more");

  // Built from zeros and not copied from the listing, which withholds the password. The host is
  // started without --app, so kToolApplication is its application too.
  SessionDesc join{};
  join.size = TARN_SESSION_DESC_SIZE;
  std::memcpy(join.instanceGuid, session.instanceGuid, sizeof join.instanceGuid);
  std::memcpy(join.applicationGuid, kToolApplication, sizeof join.applicationGuid);

  Step("join with a wrong password");
  std::strcpy(join.password, "guess");
  // The first call's result goes straight into the polling, so only the final answer is checked
  // here.
  if (!CheckResult(PollJoin(join, tarn_JoinSession(&join)), TARN_ERR_WRONG_PASSWORD, "tarn_JoinSession")) {
    return false;
  }
  Note("the join asked once more as it stopped; wait for that answer, or the next join would take it");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  Step("join with the right password and create the player");
  // The longer text covers "guess" completely: 13 characters and the end zero over 5 and theirs.
  std::strcpy(join.password, kPassword);
  PlayerId me = 0;
  PlayerId server = 0;
  if (!JoinAndCreate(join, "newcomer", &me, &server)) return false;
  PlayerDesc named{};
  if (!CheckResult(tarn_GetPlayerName(me, &named), TARN_OK, "tarn_GetPlayerName") ||
      !Check(std::strcmp(named.name, "newcomer") == 0, "the client knows its own player's name")) {
    return false;
  }

  Step("send data to the host and read its echo");
  std::vector<uint8_t> buffer(TARN_MAX_PAYLOAD);
  if (!SendAndExpectEcho("hello from the demo client", server, buffer)) return false;

  Step("destroy the player and leave the session");
  if (!CheckResult(tarn_DestroyPlayer(me), TARN_OK, "tarn_DestroyPlayer")) return false;
  if (!CheckResult(tarn_CloseSession(), TARN_OK, "tarn_CloseSession")) return false;
  uint32_t size = 0;
  uint32_t tag = 0;
  // Leaving must also end the reading: the call has to report that there is no session, not merely
  // that no message waits.
  if (!CheckResult(tarn_GetMessage(buffer.data(), &size, &tag), TARN_ERR_NO_SESSION,
                   "tarn_GetMessage after leaving")) {
    return false;
  }

  Step("join again, then have the host close the session");
  Note("the enumeration's list still holds the session, so no new enumeration is needed");
  // The same join still holds the identifiers and the right password. Both ids are overwritten
  // with those of the new join.
  if (!JoinAndCreate(join, "returning", &me, &server)) return false;
  // The host echoes a message before it compares it with the closing text, and pauses 50 ms before
  // closing. The echo is therefore expected first and the notice after it.
  if (!SendAndExpectEcho(kCloseWord, server, buffer)) return false;
  Note("this host closes its session when a client sends \"" + std::string(kCloseWord) + "\"");
  if (!Check(NextMessage(buffer, &size, &tag), "a notice arrived")) return false;
  const uint16_t type = NoticeType(buffer.data(), size);
  if (!Check(tag == 0 && type == TARN_MSG_SESSION_CLOSED, "it is TARN_MSG_SESSION_CLOSED with tag 0")) return false;
  PlayerId again = 0;
  PlayerDesc late{};
  std::strcpy(late.name, "late");
  // The client has not left yet, so the answer differs from the TARN_ERR_NO_SESSION seen after its
  // own tarn_CloseSession. That call is still due in the last step.
  if (!CheckResult(tarn_CreatePlayer(&again, &late, 0), TARN_ERR_PLAYER_NOT_CREATED,
                   "tarn_CreatePlayer after the host closed")) {
    return false;
  }

  Step("close the session and the library");
  if (!CheckResult(tarn_CloseSession(), TARN_OK, "tarn_CloseSession")) return false;
  return CheckResult(tarn_Close(), TARN_OK, "tarn_Close");
}

const CommandSpec kDemo{
    "demo",
    "[--port P]",
    "Runs a host and a client on this machine, as two processes talking UDP on\n"
    "loopback, and walks through every step a game takes, checking each. The host\n"
    "receives on P and the client on P + 1 (a free pair from 41000 up unless\n"
    "--port names one).",
    {{"port", "P", "the host's receive port, 1 to 65534; the client's is P + 1"}}};

}  // namespace

// Starts the host, walks through the client's steps in this process and then collects the host's
// exit code. Success needs all three: a complete walk, a host that ended by itself, and its exit
// code 0.
int RunDemo(int argc, char** argv) {
  Options o;
  int done = 0;
  if (!ReadCommandLine(argc, argv, kDemo, &o, &done)) return done;
  if (!o.positional.empty()) {
    ReportError("demo takes no arguments, but was given " + o.positional[0]);
    return kExitUsage;
  }
  // Ports away from the default 3874, so that a real host cannot be met.
  std::random_device source;
  // Gives even ports from 41000 to 48998, with the client on the odd port above. Two demos thus
  // share both ports or neither, never just one.
  uint32_t port = 41000 + (source() % 4000) * 2;
  std::string error;
  // The limit is 65534 because the client takes the next port, and 65535 is the highest there is.
  if (!CountOption(o, "port", 1, 65534, &port, &error)) {
    ReportError(error);
    return kExitUsage;
  }
  const auto hostPort = static_cast<uint16_t>(port);
  const auto clientPort = static_cast<uint16_t>(hostPort + 1);
  std::printf("[demo] a host and a client on this machine, as two processes talking UDP on loopback\n");

  Step("start the host: `tarn host` as a second process");
  // Walk relies on these options: --echo for the replies, --close-on for the closing notice,
  // --password for the refused join. --seconds 60 ends the host even if this process dies before
  // it sends the closing text.
  const std::vector<std::string> command = {SelfPath(argv[0]),
                                            "host",
                                            "--port",
                                            std::to_string(hostPort),
                                            "--send-port",
                                            std::to_string(clientPort),
                                            "--password",
                                            kPassword,
                                            "--max-players",
                                            "4",
                                            "--name",
                                            "tarn demo",
                                            "--echo",
                                            "--verbose",
                                            "--close-on",
                                            kCloseWord,
                                            "--seconds",
                                            "60"};
  ChildProcess host;
  if (!SpawnProcess(command, "", &host)) {
    ReportError("cannot start " + command[0] + " host");
    return kExitDemoFailed;
  }
  // Time for an early failure, such as a port that is taken, to end the host. The check below does
  // not wait, and takes a host that still runs as started.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int hostExit = 0;
  if (WaitProcess(host, 0, &hostExit)) {
    ReportError("the host ended at once (exit code " + std::to_string(hostExit) + ")");
    return kExitDemoFailed;
  }

  const bool walked = Walk(hostPort, clientPort);
  if (!walked) tarn_Close();
  // After a full walk the host is already closing because of the closing text. After a failed one
  // it may never have received it, so it is killed once the 5 seconds are over.
  const bool hostEnded = WaitProcess(host, 5000, &hostExit);
  if (!hostEnded) KillProcess(host);
  const bool ok = walked && hostEnded && hostExit == 0;
  std::printf("\n[demo] %s\n", ok ? "every step did what it should" : "FAILED: see the step above");
  return ok ? kExitOk : kExitDemoFailed;
}

}  // namespace tarn::tool
