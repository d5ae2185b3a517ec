// One client of `tarn swarm`, started by the swarm as `tarn swarm-client`:
// joins, creates its player, sends at the asked rate for the asked time,
// times the echoes, and tells the swarm on its standard output how it goes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "commands.h"
#include "guid_text.h"
#include "notice_fields.h"
#include "options.h"
#include "platform/process.h"
#include "platform/stop_signals.h"
#include "results.h"
#include "session_finder.h"
#include "swarm_report.h"
#include "tarn/channels.h"
#include "tarn/tarn.h"

namespace tarn::tool {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kProgressEvery = std::chrono::milliseconds(200);
// An echo later than this counts as lost (and as delivered again if it comes).
constexpr auto kEchoDue = std::chrono::milliseconds(1000);
// The channel and its kind for --reliable.
constexpr uint32_t kReliableChannel = 0;
// The longest wait between two drives of the channels: sends keep their rate.
constexpr uint32_t kLongestWaitMs = 1;
// Round trips kept for the swarm's percentiles: a uniform sample beyond this.
constexpr size_t kRttSamples = 20000;

const CommandSpec kSwarmClient{
    "swarm-client",
    "HOST [options]",
    "One client of tarn swarm; the swarm starts it, a user has no need to.",
    {{"bind", "A.B.C.D", "the address this client binds (TARN_BIND)"},
     {"name", "NAME", "the player's name"},
     {"rate", "R", "messages a second"},
     {"size", "S", "bytes a message"},
     {"seconds", "T", "how long to send"},
     {"join-seconds", "N", "how long to look for the session and to join"},
     {"echo", nullptr, "the host echoes: time the round trips"},
     {"reliable", nullptr, "send through a reliable-ordered channel (implies --echo)"},
     {"password", "TEXT", "the session's password"},
     kAppOption,
     kPortOption,
     kSendPortOption,
     kFilterOption}};

struct ClientSettings {
  std::string host;
  std::string bind;
  std::string name = "swarm";
  std::string password;
  uint32_t rate = 10;
  uint32_t size = 64;
  uint32_t seconds = 5;
  uint32_t joinSeconds = 10;
  bool echo = false;
  bool reliable = false;
  EndpointSettings endpoints;
  uint8_t application[16];
};

bool ReadSettings(const Options& o, ClientSettings* s, std::string* error) {
  std::memcpy(s->application, kToolApplication, sizeof s->application);
  if (o.positional.size() != 1) {
    *error = "swarm-client needs one host address";
    return false;
  }
  s->host = o.positional[0];
  s->bind = o.Get("bind");
  s->reliable = o.Has("reliable");
  s->echo = o.Has("echo") || s->reliable;
  return TextOption(o, "name", TARN_PLAYER_NAME_SIZE - 1, &s->name, error) &&
         TextOption(o, "password", TARN_PASSWORD_SIZE, &s->password, error) &&
         CountOption(o, "rate", 1, 100000, &s->rate, error) &&
         CountOption(o, "size", 1, s->reliable ? TARNCH_MAX_RELIABLE_MESSAGE : kLongestPayload, &s->size, error) &&
         CountOption(o, "seconds", 1, 86400, &s->seconds, error) &&
         CountOption(o, "join-seconds", 1, 3600, &s->joinSeconds, error) &&
         ReadEndpointOptions(o, &s->endpoints, error) &&
         GuidOption(o, "app", s->application, error);
}

void Tell(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Enumerates, joins and creates the player; 0, or the exit code after telling why not.
int JoinAndCreate(const ClientSettings& s) {
  std::vector<SessionDesc> found;
  FindSessions(s.application, s.joinSeconds * 1000, [](const SessionDesc&) { return true; }, &found);
  if (StopRequested()) {
    Tell(FailedLine("stopped by a signal"));
    return kExitStopped;
  }
  if (found.empty()) {
    Tell(FailedLine("no session found at " + s.host + " within " + std::to_string(s.joinSeconds) + " s"));
    return kExitNoSession;
  }
  SessionDesc join = JoinRequest(s.application, found.front().instanceGuid, s.password);
  if (const JoinOutcome joined = JoinWithin(s.joinSeconds, &join); joined.exitCode != 0) {
    if (StopRequested()) {
      Tell(FailedLine("stopped by a signal"));
      return kExitStopped;
    }
    Tell(FailedLine(joined.why));
    return joined.exitCode;
  }
  PlayerDesc player{};
  std::memcpy(player.name, s.name.data(), s.name.size());
  PlayerId me = 0;
  if (const uint32_t r = tarn_CreatePlayer(&me, &player, 0)) {
    Tell(FailedLine("the host did not create the player (" + ResultName(r) + ")"));
    return kExitLibrary;
  }
  return 0;
}

// The load as it goes: what was sent, which echoes came, and the round trips.
struct Load {
  Clock::time_point start;
  uint64_t sent = 0;
  uint64_t received = 0;
  uint64_t lost = 0;
  uint64_t overdueCursor = 0;  // messages below it are echoed or counted lost
  uint64_t latestEchoed = 0;   // one past the highest sequence echoed
  uint64_t outOfOrder = 0;
  uint64_t duplicates = 0;
  uint64_t queueFull = 0;                // messages a full queue held back at least once
  uint64_t heldSequence = UINT64_MAX;  // the latest of them
  std::vector<bool> echoed;
  std::vector<uint32_t> rttUs;
  uint64_t rttSeen = 0;
  std::minstd_rand pick{12345};
};

uint64_t MicrosSince(Clock::time_point start, Clock::time_point now) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - start).count());
}

void PutLe(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t GetLe(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void PutBe(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}

uint64_t GetBe(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// One message to the host, plainly or on the reliable channel; false when it
// did not leave and the schedule waits.
bool SendOne(const ClientSettings& s, Load& load, const std::vector<uint8_t>& message) {
  const auto size = static_cast<uint32_t>(message.size());
  if (!s.reliable) return tarn_SendToServer(message.data(), size) == TARN_OK;
  const uint32_t r = tarnch_Send(TARNCH_HOST_PEER, kReliableChannel, TARNCH_RELIABLE_ORDERED, message.data(), size);
  // Each message counts once, however often the schedule tries it again.
  if (r == TARNCH_ERR_QUEUE_FULL && load.heldSequence != load.sent) {
    ++load.queueFull;
    load.heldSequence = load.sent;
  }
  return r == TARNCH_OK;
}

// Sends what the schedule has made due by now.
void SendDue(const ClientSettings& s, Load& load, std::vector<uint8_t>& message) {
  const auto now = Clock::now();
  const uint64_t total = uint64_t{s.rate} * s.seconds;
  const uint64_t due = std::min(total, MicrosSince(load.start, now) * s.rate / 1000000 + 1);
  while (load.sent < due) {
    if (message.size() >= kEchoStampBytes) {
      PutBe(message.data(), load.sent, 4);
      PutLe(message.data() + 4, MicrosSince(load.start, Clock::now()), 8);
    }
    if (!SendOne(s, load, message)) break;
    ++load.sent;
    load.echoed.push_back(false);
  }
}

void KeepRoundTrip(Load& load, uint32_t us) {
  ++load.rttSeen;
  if (load.rttUs.size() < kRttSamples) {
    load.rttUs.push_back(us);
    return;
  }
  const uint64_t at = load.pick() % load.rttSeen;
  if (at < kRttSamples) load.rttUs[static_cast<size_t>(at)] = us;
}

void TakeEcho(Load& load, const uint8_t* bytes, uint32_t size) {
  if (size < kEchoStampBytes) return;
  const uint64_t sequence = GetBe(bytes, 4);
  // Below sent, which the limits of rate and seconds keep far below size_t's range.
  const auto index = static_cast<size_t>(sequence);
  if (sequence >= load.sent) return;
  if (load.echoed[index]) {
    ++load.duplicates;
    return;
  }
  load.echoed[index] = true;
  if (sequence + 1 < load.latestEchoed) ++load.outOfOrder;
  load.latestEchoed = std::max(load.latestEchoed, sequence + 1);
  ++load.received;
  if (sequence < load.overdueCursor) --load.lost;
  const uint64_t sentUs = GetLe(bytes + 4, 8);
  KeepRoundTrip(load, static_cast<uint32_t>(std::min<uint64_t>(MicrosSince(load.start, Clock::now()) - sentUs,
                                                                 UINT32_MAX)));
}

// Counts the messages whose echo is overdue as lost.
void CountOverdue(const ClientSettings& s, Load& load) {
  const uint64_t nowUs = MicrosSince(load.start, Clock::now());
  const uint64_t dueUs = static_cast<uint64_t>(std::chrono::microseconds(kEchoDue).count());
  while (load.overdueCursor < load.sent && load.overdueCursor * 1000000 / s.rate + dueUs < nowUs) {
    if (!load.echoed[static_cast<size_t>(load.overdueCursor)]) ++load.lost;
    ++load.overdueCursor;
  }
}

// Takes what the channels have for the client: the echoes on the reliable
// channel; false when the host closed the session.
bool TakeChannelArrivals(Load& load, std::vector<uint8_t>& buffer) {
  tarnch_Update();
  TarnchReceived got{};
  while (tarnch_Receive(buffer.data(), static_cast<uint32_t>(buffer.size()), &got) == TARNCH_OK) {
    if (got.what == TARNCH_RECEIVED_NOTICE) {
      if (NoticeType(buffer.data(), got.size) == TARN_MSG_SESSION_CLOSED) return false;
    } else if (got.what == TARNCH_RECEIVED_MESSAGE && got.channel == kReliableChannel &&
               got.kind == TARNCH_RELIABLE_ORDERED) {
      TakeEcho(load, buffer.data(), got.size);
    }
  }
  return true;
}

// Takes what waits; false when the host closed the session.
bool TakeArrivals(Load& load, std::vector<uint8_t>& buffer, bool echo) {
  uint32_t size = 0;
  PlayerId tag = 0;
  while (tarn_GetMessage(buffer.data(), &size, &tag) == TARN_OK) {
    if (tag == 0) {
      if (NoticeType(buffer.data(), size) == TARN_MSG_SESSION_CLOSED) return false;
      continue;
    }
    if (echo) TakeEcho(load, buffer.data(), size);
  }
  return true;
}

// Sends for the asked time, then waits for the echoes still due; false when
// the host closed the session.
bool RunLoad(const ClientSettings& s, Load& load) {
  std::vector<uint8_t> message(s.size, 0x5A);
  std::vector<uint8_t> buffer(s.reliable ? TARNCH_MAX_RELIABLE_MESSAGE : TARN_MAX_PAYLOAD);
  const uint64_t total = uint64_t{s.rate} * s.seconds;
  load.start = Clock::now();
  const auto sendEnd = load.start + std::chrono::seconds(s.seconds);
  const auto drainEnd =
      sendEnd + (s.reliable ? std::chrono::milliseconds(kReliableDrainSeconds * 1000) : kEchoDue);
  auto nextProgress = load.start;
  for (auto now = load.start; !StopRequested() && now < drainEnd; now = Clock::now()) {
    if (now < sendEnd || load.sent < total) SendDue(s, load, message);
    if (!(s.reliable ? TakeChannelArrivals(load, buffer) : TakeArrivals(load, buffer, s.echo))) return false;
    // A reliable echo is late only when the run ends: resends may take
    // several round trips.
    if (s.echo && !s.reliable) CountOverdue(s, load);
    if (now >= nextProgress) {
      Tell(ProgressLine(load.sent, load.received, load.lost));
      nextProgress = now + kProgressEvery;
    }
    if (now >= sendEnd && load.sent == total && (!s.echo || load.received == load.sent)) break;
    // An echo ends the wait as it arrives, so its round trip holds no wait of
    // the loop's; the time-out keeps the sending on its rate, and the
    // channels' resends and acknowledgements on time.
    uint32_t wait = kLongestWaitMs;
    if (s.reliable) {
      uint32_t due = 0;
      if (tarnch_GetTimeUntilDue(&due) == TARNCH_OK) wait = std::min(wait, due);
    }
    tarn_WaitForMessage(wait);
  }
  return true;
}

ChannelFigures HostFigures(const Load& load) {
  ChannelFigures f;
  f.queueFull = load.queueFull;
  TarnchStats stats{};
  stats.size = sizeof stats;
  if (tarnch_GetStats(TARNCH_HOST_PEER, &stats) != TARNCH_OK) return f;
  f.srttMs = stats.srttMs;
  f.rttVarMs = stats.rttVarMs;
  f.lossPercent = stats.lossPercent;
  f.resends = stats.resends;
  return f;
}

void TellResults(const ClientSettings& s, const Load& load, bool stopped) {
  // At the planned end whatever has not come back is lost; after a stop
  // signal only the echoes already overdue are, and those still in flight
  // count as neither.
  const uint64_t lost = !s.echo ? 0 : stopped ? load.lost : load.sent - load.received;
  for (const std::string& line : RttLines(load.rttUs)) Tell(line);
  if (s.reliable) {
    Tell(OrderLine(load.outOfOrder, load.duplicates));
    Tell(ChannelsLine(HostFigures(load)));
  }
  Tell(DoneLine(load.sent, load.received, lost));
}

}  // namespace

int RunSwarmClient(int argc, char** argv) {
  const auto started = Clock::now();
  ClientSettings s;
  int done = 0;
  if (!ReadCommand(argc, argv, kSwarmClient, &s, &done)) return done;
  CatchStopSignals();
  if (!s.bind.empty()) SetEnvironment("TARN_BIND", s.bind.c_str());
  if (const int failed = OpenTowards(s.host, s.endpoints)) {
    Tell(FailedLine("cannot open the endpoints (exit code " + std::to_string(failed) + ")"));
    return failed;
  }
  if (const int failed = JoinAndCreate(s)) {
    tarn_Close();
    return failed;
  }
  Tell(JoinedLine(static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count())));
  if (s.reliable) {
    if (const uint32_t r = tarnch_Open(TARNCH_ROLE_CLIENT)) {
      Tell(FailedLine("cannot open the channels (" + ResultName(r) + ")"));
      tarn_CloseSession();
      tarn_Close();
      return kExitLibrary;
    }
  }
  Load load;
  const bool open = RunLoad(s, load);
  const bool stopped = StopRequested();
  if (!open) Tell(FailedLine("the host closed the session"));
  TellResults(s, load, stopped);
  // Leaving tells the host at once, whether the run ended or a signal came.
  tarnch_Close();
  tarn_CloseSession();
  tarn_Close();
  return !open ? kExitHostGone : stopped ? kExitStopped : kExitOk;
}

}  // namespace tarn::tool
