// What each client of `tarn swarm` tells the swarm, as lines on its standard
// output, and the swarm's progress line and final table made from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn::tool {

// Each message a swarm client sends opens with its sequence number (u32,
// big-endian) and its send time in microseconds (u64, little-endian), so that
// the echo can be matched and timed; with --echo a message is at least this
// long. The sequence stays below 2^26 (the rate and seconds allowed), so its
// first byte is never the channel marker 0xA1: a host that receives through
// channels takes every plain swarm message as plain data.
constexpr uint32_t kEchoStampBytes = 12;

// With --reliable, how long a client waits after its last send for the echoes
// still due: resends under loss take several round trips.
constexpr uint32_t kReliableDrainSeconds = 20;

// A reliable client's channel figures at its end.
struct ChannelFigures {
  uint32_t srttMs = 0;
  uint32_t rttVarMs = 0;
  double lossPercent = 0.0;
  uint64_t resends = 0;
  uint64_t queueFull = 0;  // messages the channel first refused with a full queue, sent later
};

// One client as its lines have told so far.
struct ClientReport {
  bool joined = false;
  uint32_t joinMs = 0;  // from the client's start to its player's creation
  uint64_t sent = 0;
  uint64_t received = 0;
  uint64_t lost = 0;  // with echoes: messages whose echo is overdue (final at the end)
  uint64_t outOfOrder = 0;  // echoes that came after one of a later message
  uint64_t duplicates = 0;  // echoes of a message that had come back already
  bool hasChannels = false;
  ChannelFigures channels;
  bool done = false;
  std::string failure;        // why the client stopped early, when it did
  std::vector<uint32_t> rttUs;  // round trips, a uniform sample of them
};

// The client's lines.
std::string JoinedLine(uint32_t ms);
std::string ProgressLine(uint64_t sent, uint64_t received, uint64_t lost);
std::vector<std::string> RttLines(const std::vector<uint32_t>& rttUs);
std::string DoneLine(uint64_t sent, uint64_t received, uint64_t lost);
std::string OrderLine(uint64_t outOfOrder, uint64_t duplicates);
std::string ChannelsLine(const ChannelFigures& figures);
std::string FailedLine(const std::string& why);

// The swarm's reading of one line; lines of any other form (a message the
// client printed to its standard error) are left alone.
void ReadReportLine(const std::string& line, ClientReport* report);

// What the swarm was asked to do, for the table's heading.
struct SwarmPlan {
  std::string host;
  uint32_t clients = 0;
  uint32_t rate = 0;
  uint32_t size = 0;
  uint32_t seconds = 0;
  bool echo = false;
  bool reliable = false;  // through a reliable-ordered channel, always echoed
};

// "joined 2/3  sent 400  received 398  lost 0", for a terminal.
std::string ProgressText(const std::vector<ClientReport>& reports, bool echo);

// The final table: a row per client, then joins with their times, messages
// sent, delivered and lost, and round-trip percentiles when the host echoes;
// reliable: also out of order, duplicates and the channels' figures.
// stopped: a signal ended the run early, and the figures are those measured
// up to the stop.
std::string SwarmTable(const SwarmPlan& plan, const std::vector<std::string>& addresses,
                       const std::vector<ClientReport>& reports, bool stopped);

}  // namespace tarn::tool
