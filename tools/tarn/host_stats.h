// `tarn host --stats`: the library's statistics file (TARN_STATS), read in
// the tool's own process, and the line a second made from two readings.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn::tool {

// The reasons a host refuses a join, in the order of the totals line.
constexpr int kJoinRefusalKinds = 3;
// The rejections of the line, in its order.
constexpr int kRejectionKinds = 7;

// One of the latest refused joins that the file lists after the totals
// line: "refusal N a.b.c.d REASON".
struct RefusedJoin {
  uint64_t number = 0;  // from 1, in the order of the process's refusals
  std::string address;
  int reason = 0;  // an index of kJoinRefusalNames
};

// The numbers of one totals line, and the refused joins listed after it.
struct Totals {
  uint32_t ms = 0;  // since the library opened the file
  uint64_t clients = 0;
  uint64_t players = 0;
  uint64_t sent = 0;
  uint64_t sentBytes = 0;
  uint64_t sendFailures = 0;
  uint64_t received = 0;
  uint64_t receivedBytes = 0;
  uint64_t rejected[kRejectionKinds] = {};  // in the order of the line: check value, size, ...
  uint64_t drops = 0;
  uint64_t joinsRefused[kJoinRefusalKinds] = {};  // wrong password, other application, no room
  // The proof's: hellos and challenges that nobody asked for, or with a
  // wrong value; absent (false) from a library that does not count them.
  bool proofCounted = false;
  uint64_t hellosDropped = 0;
  uint64_t challengesDropped = 0;
  std::vector<RefusedJoin> lastRefused;  // oldest first
};

// The names of Totals::joinsRefused, as the line gives them.
extern const char* const kJoinRefusalNames[kJoinRefusalKinds];

// False for a line that is not a whole totals line.
bool ParseTotals(const std::string& line, Totals* out);
// False for a line that is not a refused join's.
bool ParseRefusedJoin(const std::string& line, RefusedJoin* out);

// "clients 3, players 3 | in 300 msg/s 19.5 KB/s | ..." over the time
// between the readings; rejections and drops are totals.
std::string StatsLine(const Totals& before, const Totals& now);

// Points the library of this process at a statistics file of its own, reads
// it, and removes it at the end.
class StatsMonitor {
 public:
  StatsMonitor() = default;
  ~StatsMonitor();
  StatsMonitor(const StatsMonitor&) = delete;
  StatsMonitor& operator=(const StatsMonitor&) = delete;

  // Sets TARN_STATS to a file of its own, or reads the one the user set;
  // before tarn_InitTCPIP.
  void Start();
  // True when the library has written a new second: *before holds the
  // reading before it (zero at the start), *now the new one.
  bool Poll(Totals* before, Totals* now);

 private:
  std::string path_;
  bool ownFile_ = true;  // made by Start, removed at the end
  Totals last_;
  std::chrono::steady_clock::time_point nextRead_{};
};

}  // namespace tarn::tool
