// The lines between the swarm and its clients, and the swarm's table.
#include "swarm_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <sstream>

namespace tarn::tool {

namespace {

// Carries each client's figures to the swarm as text and turns them into its progress line and
// table. The functions ending in Line build what ReadReportLine takes apart: the first word picks
// the fields, so a change to a word or to the order of values must be made on both sides. Totals
// in a later line replace earlier ones, while rtt lines add samples. ProgressText and SwarmTable
// only read the resulting reports, and share SumMessages so that both add up clients alike.
constexpr size_t kRttsPerLine = 64;

// Text beyond 255 characters is cut; the newline is added afterwards, so even a cut row ends its
// line. The attribute lets the compiler check arguments against the format.
[[gnu::format(printf, 1, 2)]] std::string Row(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return std::string(text) + "\n";
}

// uint64_t is unsigned long on some platforms, while %llu needs unsigned long long.
unsigned long long U(uint64_t v) { return static_cast<unsigned long long>(v); }

// The value below which the given share of the sorted samples lies.
double PercentileMs(const std::vector<uint32_t>& sorted, double share) {
  // sorted must not be empty, or size() - 1 wraps around. With 200 samples a share of 0.50 gives
  // index 100, the 101st sample; the min keeps a share of 1.0 inside the vector.
  const size_t at = std::min(sorted.size() - 1, static_cast<size_t>(share * static_cast<double>(sorted.size())));
  return static_cast<double>(sorted[at]) / 1000.0;
}

std::string ClientRow(size_t index, const std::string& address, const ClientReport& r, const SwarmPlan& plan) {
  const auto number = static_cast<unsigned>(index + 1);
  if (!r.joined) {
    const std::string why = r.failure.empty() ? "ended without a report" : r.failure;
    return Row("%-6u %-15s not joined: %s", number, address.c_str(), why.c_str());
  }
  std::string row = plan.echo ? Row("%-6u %-15s %8u %10llu %10llu %8llu", number, address.c_str(), r.joinMs,
                                    U(r.sent), U(r.received), U(r.lost))
                              : Row("%-6u %-15s %8u %10llu %10s %8s", number, address.c_str(), r.joinMs, U(r.sent),
                                    "-", "-");
  if (plan.reliable) {
    row.pop_back();
    row += r.hasChannels ? Row(" %8llu %8llu %8u %7.2f %8llu", U(r.outOfOrder), U(r.duplicates), r.channels.srttMs,
                               r.channels.lossPercent, U(r.channels.resends))
                         : Row(" %8llu %8llu %8s %7s %8s", U(r.outOfOrder), U(r.duplicates), "-", "-", "-");
  }
  if (!r.failure.empty()) row += Row("       stopped early: %s", r.failure.c_str());
  return row;
}

std::string JoinsLine(const std::vector<ClientReport>& reports) {
  std::vector<uint32_t> times;
  for (const ClientReport& r : reports) {
    if (r.joined) times.push_back(r.joinMs);
  }
  std::string line = "joins: " + std::to_string(times.size()) + " of " + std::to_string(reports.size());
  if (times.empty()) return line + "\n";
  std::sort(times.begin(), times.end());
  // For an even count the median is the upper middle value: of 4 times, index 2. Row ends the line
  // here, so only the early return adds its own newline.
  return line + Row(", time min %u ms, median %u ms, max %u ms", times.front(), times[times.size() / 2],
                    times.back());
}

// The messages of all clients together.
struct MessageTotals {
  uint64_t sent = 0;
  uint64_t received = 0;
  uint64_t lost = 0;
  uint64_t outOfOrder = 0;
  uint64_t duplicates = 0;
};

MessageTotals SumMessages(const std::vector<ClientReport>& reports) {
  MessageTotals t;
  for (const ClientReport& r : reports) {
    t.sent += r.sent;
    t.received += r.received;
    t.lost += r.lost;
    t.outOfOrder += r.outOfOrder;
    t.duplicates += r.duplicates;
  }
  return t;
}

std::string MessagesLine(const std::vector<ClientReport>& reports, const SwarmPlan& plan) {
  const MessageTotals t = SumMessages(reports);
  if (plan.reliable) {
    const double share = t.sent == 0 ? 0.0 : 100.0 * static_cast<double>(t.received) / static_cast<double>(t.sent);
    return Row("messages: sent %llu, delivered %llu (%.2f %% of sent), out of order %llu, duplicates %llu",
               U(t.sent), U(t.received), share, U(t.outOfOrder), U(t.duplicates));
  }
  if (!plan.echo) {
    return Row("messages: sent %llu; delivered and lost are measured with --echo against tarn host --echo",
               U(t.sent));
  }
  const double share = t.sent == 0 ? 0.0 : 100.0 * static_cast<double>(t.lost) / static_cast<double>(t.sent);
  return Row("messages: sent %llu, delivered %llu, lost %llu (%.2f %%)", U(t.sent), U(t.received), U(t.lost),
             share);
}

// reliable: each sample runs from the send call to the echo's receipt, the
// channel's resends included.
std::string RoundTripLine(const std::vector<ClientReport>& reports, bool reliable) {
  const char* name = reliable ? "delivery (send to echo)" : "round trip";
  std::vector<uint32_t> all;
  for (const ClientReport& r : reports) all.insert(all.end(), r.rttUs.begin(), r.rttUs.end());
  if (all.empty()) return std::string(name) + ": no echo arrived\n";
  std::sort(all.begin(), all.end());
  return Row("%s: p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms (%u samples)", name,
             PercentileMs(all, 0.50), PercentileMs(all, 0.90), PercentileMs(all, 0.99),
             static_cast<double>(all.back()) / 1000.0, static_cast<unsigned>(all.size()));
}

// The channels' own figures over the clients that reported them: the
// median and the worst of each, and the resends of all.
std::string ChannelsSummary(const std::vector<ClientReport>& reports) {
  std::vector<uint32_t> srtt;
  std::vector<uint32_t> variation;
  std::vector<double> loss;
  uint64_t resends = 0;
  uint64_t queueFull = 0;
  for (const ClientReport& r : reports) {
    if (!r.hasChannels) continue;
    srtt.push_back(r.channels.srttMs);
    variation.push_back(r.channels.rttVarMs);
    loss.push_back(r.channels.lossPercent);
    resends += r.channels.resends;
    queueFull += r.channels.queueFull;
  }
  if (srtt.empty()) return "channels: no client reported its figures\n";
  std::sort(srtt.begin(), srtt.end());
  std::sort(variation.begin(), variation.end());
  std::sort(loss.begin(), loss.end());
  const size_t mid = srtt.size() / 2;
  return Row("channels: smoothed round trip median %u ms (max %u), variation median %u ms (max %u), "
             "loss median %.2f %% (max %.2f %%), resends %llu, messages held by a full queue %llu",
             srtt[mid], srtt.back(), variation[mid], variation.back(), loss[mid], loss.back(), U(resends),
             U(queueFull));
}

}  // namespace

std::string JoinedLine(uint32_t ms) { return "joined " + std::to_string(ms); }

std::string ProgressLine(uint64_t sent, uint64_t received, uint64_t lost) {
  return "progress " + std::to_string(sent) + " " + std::to_string(received) + " " + std::to_string(lost);
}

std::vector<std::string> RttLines(const std::vector<uint32_t>& rttUs) {
  std::vector<std::string> lines;
  // 130 samples make lines of 64, 64 and 2; no samples make no line.
  for (size_t i = 0; i < rttUs.size(); i += kRttsPerLine) {
    std::string line = "rtt";
    for (size_t j = i; j < rttUs.size() && j < i + kRttsPerLine; ++j) line += " " + std::to_string(rttUs[j]);
    lines.push_back(line);
  }
  return lines;
}

std::string DoneLine(uint64_t sent, uint64_t received, uint64_t lost) {
  return "done " + std::to_string(sent) + " " + std::to_string(received) + " " + std::to_string(lost);
}

std::string OrderLine(uint64_t outOfOrder, uint64_t duplicates) {
  return "order " + std::to_string(outOfOrder) + " " + std::to_string(duplicates);
}

std::string ChannelsLine(const ChannelFigures& f) {
  std::string line = Row("channels %u %u %.4f %llu %llu", f.srttMs, f.rttVarMs, f.lossPercent, U(f.resends),
                         U(f.queueFull));
  line.pop_back();  // the line's end is the caller's
  return line;
}

std::string FailedLine(const std::string& why) { return "failed " + why; }

void ReadReportLine(const std::string& line, ClientReport* report) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  if (word == "joined") {
    report->joined = static_cast<bool>(in >> report->joinMs);
  } else if (word == "progress" || word == "done") {
    uint64_t sent = 0, received = 0, lost = 0;
    if (!(in >> sent >> received >> lost)) return;
    report->sent = sent;
    report->received = received;
    report->lost = lost;
    report->done = report->done || word == "done";
  } else if (word == "order") {
    uint64_t outOfOrder = 0, duplicates = 0;
    if (!(in >> outOfOrder >> duplicates)) return;
    report->outOfOrder = outOfOrder;
    report->duplicates = duplicates;
  } else if (word == "channels") {
    ChannelFigures f;
    if (!(in >> f.srttMs >> f.rttVarMs >> f.lossPercent >> f.resends >> f.queueFull)) return;
    report->channels = f;
    report->hasChannels = true;
  } else if (word == "rtt") {
    uint32_t v = 0;
    while (in >> v) report->rttUs.push_back(v);
  } else if (word == "failed") {
    std::getline(in >> std::ws, report->failure);
  }
}

std::string ProgressText(const std::vector<ClientReport>& reports, bool echo) {
  const auto joined = std::count_if(reports.begin(), reports.end(), [](const ClientReport& r) { return r.joined; });
  const MessageTotals t = SumMessages(reports);
  std::string text = "joined " + std::to_string(joined) + "/" + std::to_string(reports.size()) + "  sent " +
                     std::to_string(t.sent);
  if (!echo) return text;
  return text + "  received " + std::to_string(t.received) + "  lost " + std::to_string(t.lost);
}

std::string SwarmTable(const SwarmPlan& plan, const std::vector<std::string>& addresses,
                       const std::vector<ClientReport>& reports, bool stopped) {
  std::string table = Row("swarm: %u clients against %s, %u messages/s of %u bytes each for %u s%s", plan.clients,
                          plan.host.c_str(), plan.rate, plan.size, plan.seconds,
                          plan.reliable ? ", reliable-ordered through channels, echoed"
                          : plan.echo   ? ", echoed"
                                        : "");
  if (stopped) table += "stopped by a signal: the figures are those measured up to the stop\n";
  std::string heading =
      Row("%-6s %-15s %8s %10s %10s %8s", "client", "address", "join ms", "sent", "delivered", "lost");
  if (plan.reliable) {
    heading.pop_back();
    heading += Row(" %8s %8s %8s %7s %8s", "disorder", "dupes", "srtt ms", "loss %", "resends");
  }
  table += heading;
  for (size_t i = 0; i < reports.size(); ++i) {
    table += ClientRow(i, i < addresses.size() ? addresses[i] : "-", reports[i], plan);
  }
  table += JoinsLine(reports) + MessagesLine(reports, plan);
  if (plan.echo) table += RoundTripLine(reports, plan.reliable);
  if (plan.reliable) table += ChannelsSummary(reports);
  return table;
}

}  // namespace tarn::tool
