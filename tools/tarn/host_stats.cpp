// Reading the statistics file and making the line a second.
#include "host_stats.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/process.h"
#include "temp_file.h"

namespace tarn::tool {

namespace {

constexpr char kStatsVariable[] = "TARN_STATS";
constexpr auto kReadEvery = std::chrono::milliseconds(200);
// A reading less than this after the last one is the same second again.
constexpr uint32_t kMinimumSpanMs = 500;

}  // namespace

const char* const kJoinRefusalNames[kJoinRefusalKinds] = {"wrong password", "other application", "no room"};

namespace {

const char* const kRejectionNames[kRejectionKinds] = {
    "check value", "size", "filter", "compression off", "room", "socket error", "keyed check"};

// The file's whole lines: a reader can catch it being rewritten, and then
// finds no line end after the last. False when not even the first is whole.
bool ReadLines(const std::string& path, std::vector<std::string>* lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  for (std::string line; std::getline(in, line) && !in.eof();) lines->push_back(line);
  return !lines->empty();
}

std::string PerSecond(uint64_t messages, uint64_t bytes, double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f msg/s %.1f KB/s", static_cast<double>(messages) / seconds,
                static_cast<double>(bytes) / 1024.0 / seconds);
  return text;
}

std::string Rejections(const Totals& t) {
  uint64_t total = 0;
  std::string reasons;
  for (int i = 0; i < kRejectionKinds; ++i) {
    total += t.rejected[i];
    if (t.rejected[i] == 0) continue;
    reasons += (reasons.empty() ? "" : ", ") + std::string(kRejectionNames[i]) + " " +
               std::to_string(t.rejected[i]);
  }
  return std::to_string(total) + (reasons.empty() ? "" : " (" + reasons + ")");
}

}  // namespace

bool ParseTotals(const std::string& line, Totals* out) {
  unsigned ms = 0;
  unsigned long long v[16] = {};
  unsigned long long lost = 0;
  unsigned long long refused[kJoinRefusalKinds] = {};
  unsigned long long proof[2] = {};
  // A library that counts no refused joins ends its line before them, one
  // that does not prove its peers before the proof's counts.
  const int n = std::sscanf(
      line.c_str(),
      "%u trace totals clients %llu, players %llu; sent %llu (%llu bytes, %llu failed) received %llu "
      "(%llu bytes) rejected check value %llu, size %llu, filter %llu, compression off %llu, room %llu, "
      "socket error %llu, keyed check %llu; ring drops %llu; trace lines lost %llu; joins refused wrong "
      "password %llu, other application %llu, no room %llu; hellos dropped %llu; challenges dropped %llu",
      &ms, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12],
      &v[13], &v[14], &lost, &refused[0], &refused[1], &refused[2], &proof[0], &proof[1]);
  if (n != 17 && n != 20 && n != 22) return false;
  Totals t;
  t.ms = ms;
  t.clients = v[0];
  t.players = v[1];
  t.sent = v[2];
  t.sentBytes = v[3];
  t.sendFailures = v[4];
  t.received = v[5];
  t.receivedBytes = v[6];
  for (int i = 0; i < kRejectionKinds; ++i) t.rejected[i] = v[7 + i];
  t.drops = v[7 + kRejectionKinds];
  for (int i = 0; i < kJoinRefusalKinds; ++i) t.joinsRefused[i] = refused[i];
  t.proofCounted = n == 22;
  t.hellosDropped = proof[0];
  t.challengesDropped = proof[1];
  *out = t;
  return true;
}

bool ParseRefusedJoin(const std::string& line, RefusedJoin* out) {
  unsigned long long number = 0;
  char address[16];
  int used = 0;
  if (std::sscanf(line.c_str(), "refusal %llu %15s %n", &number, address, &used) != 2 || used == 0) return false;
  for (int reason = 0; reason < kJoinRefusalKinds; ++reason) {
    if (line.compare(static_cast<size_t>(used), std::string::npos, kJoinRefusalNames[reason]) == 0) {
      *out = RefusedJoin{number, address, reason};
      return true;
    }
  }
  return false;
}

std::string StatsLine(const Totals& before, const Totals& now) {
  const double seconds = static_cast<double>(now.ms - before.ms) / 1000.0;
  return "clients " + std::to_string(now.clients) + ", players " + std::to_string(now.players) + " | in " +
         PerSecond(now.received - before.received, now.receivedBytes - before.receivedBytes, seconds) +
         " | out " + PerSecond(now.sent - before.sent, now.sentBytes - before.sentBytes, seconds) +
         " | rejected " + Rejections(now) + " | dropped " + std::to_string(now.drops) +
         (now.proofCounted ? " | hellos dropped " + std::to_string(now.hellosDropped) + ", challenges dropped " +
                                 std::to_string(now.challengesDropped)
                           : "");
}

StatsMonitor::~StatsMonitor() {
  if (path_.empty() || !ownFile_) return;
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

void StatsMonitor::Start() {
  // A file the user named is read where the library writes it, and left
  // there; a name with %p becomes one per process, which the tool would have
  // to guess, so it is replaced by the tool's own.
  std::string named;
  if (ReadEnvironment(kStatsVariable, &named) && !named.empty() && named.find("%p") == std::string::npos) {
    path_ = named;
    ownFile_ = false;
    return;
  }
  char name[48];
  std::snprintf(name, sizeof name, "tarn-stats-%08x.txt", static_cast<unsigned>(std::random_device{}()));
  path_ = TempFilePath(name);
  SetEnvironment(kStatsVariable, path_.c_str());
}

bool StatsMonitor::Poll(Totals* before, Totals* now) {
  const auto time = std::chrono::steady_clock::now();
  if (path_.empty() || time < nextRead_) return false;
  nextRead_ = time + kReadEvery;
  std::vector<std::string> lines;
  Totals totals;
  if (!ReadLines(path_, &lines) || !ParseTotals(lines.front(), &totals)) return false;
  if (totals.ms - last_.ms < kMinimumSpanMs) return false;
  for (size_t i = 1; i < lines.size(); ++i) {
    RefusedJoin refused;
    if (ParseRefusedJoin(lines[i], &refused)) totals.lastRefused.push_back(refused);
  }
  *before = last_;
  *now = totals;
  last_ = totals;
  return true;
}

}  // namespace tarn::tool
