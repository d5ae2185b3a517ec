// What the benchmarks that run a host and a client as processes of their
// own share: the machine's clock and stamped messages on it, a process's
// CPU time, percentiles, and the "result key=value ..." lines in which each
// process reports to the driver that prints the table.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tarn::bench {

// The monotonic clock is the machine's, so that a stamp taken in one
// network namespace and read in another gives the delay between them.
inline int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// CPU time of the whole process (every thread), in microseconds.
inline int64_t CpuUs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (int64_t{u.ru_utime.tv_sec} + u.ru_stime.tv_sec) * 1000000 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

// A message: its kind in the first byte, a u32 number and the i64 time of
// its making in ns, then zeros up to its size.
constexpr uint32_t kStampEnd = 13;

inline std::vector<uint8_t> StampedMessage(uint8_t kind, uint32_t number, uint32_t size) {
  std::vector<uint8_t> m(std::max(size, kStampEnd), 0);
  m[0] = kind;
  std::memcpy(m.data() + 1, &number, 4);
  const int64_t now = NowNs();
  std::memcpy(m.data() + 5, &now, 8);
  return m;
}

inline uint32_t NumberOf(const std::vector<uint8_t>& m) {
  uint32_t number = 0;
  if (m.size() >= kStampEnd) std::memcpy(&number, m.data() + 1, 4);
  return number;
}

inline int64_t StampOf(const std::vector<uint8_t>& m) {
  int64_t stamp = 0;
  if (m.size() >= kStampEnd) std::memcpy(&stamp, m.data() + 5, 8);
  return stamp;
}

// The p-quantile (0 to 1) of v; -1 when v is empty.
inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  return v[i];
}

using Metrics = std::map<std::string, double>;

// The key=value pairs of every "result" line in the file at path, added to
// (and overriding) those of out.
inline Metrics ParseResult(const std::string& path, Metrics out = {}) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word != "result") continue;
    while (words >> word) {
      const size_t eq = word.find('=');
      if (eq != std::string::npos) out[word.substr(0, eq)] = std::atof(word.c_str() + eq + 1);
    }
  }
  return out;
}

// A figure of the metrics; nan when no process reported it.
inline double Get(const Metrics& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? std::nan("") : it->second;
}

}  // namespace tarn::bench
