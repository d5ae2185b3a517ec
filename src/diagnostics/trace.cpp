// The trace file, its bounded buffer and its writer thread, the statistics
// file, and the text of every event line.
#include "diagnostics/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "diagnostics/recent_refusals.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/ipv4_text.h"
#include "platform/local_time.h"
#include "protocol/message_catalogue.h"
#include "tarn/tarn.h"
#include "threads/library_thread.h"

namespace tarn {

namespace trace_detail {
constinit std::atomic<bool> observing{false};
}

namespace {

constexpr uint32_t kBufferBytes = 256 * 1024;
constexpr uint32_t kLineBytes = 320;
constexpr uint32_t kFlushEveryMs = 50;
constexpr uint32_t kTotalsEveryMs = 1000;

// Two buffers: producers fill the current one while the writer writes the
// other to the file outside the lock.
struct TraceBuffers {
  std::mutex lock;
  char bytes[2][kBufferBytes];
  uint32_t used[2];
  uint32_t current;
  uint32_t lostSinceSwap;  // lines dropped since the writer last took a buffer
};

// Owned by the application thread between StartTrace and StopTrace, and by
// the writer thread while it runs.
struct TraceFile {
  std::FILE* file = nullptr;   // the event lines; null while TARN_TRACE is off
  std::string statsPath;       // empty while TARN_STATS is off
  LibraryThread writer;
  uint32_t startMs = 0;
  bool openedBefore = false;
  bool failureSaid = false;
  bool statsFailureSaid = false;
};

// Neither is ever destroyed: a game may end its process with the trace open,
// and a joinable writer must not be destroyed then. Lines of the last 50 ms
// are lost in that case.
TraceBuffers* buffers = nullptr;
TraceFile& traceFile = *new TraceFile();

thread_local const char* threadRole = "app";

// Whether events are written as lines, or only counted. Changes only while
// no network thread runs, as observing does.
bool WritingLines() { return traceFile.file != nullptr; }

void Append(const char* line, uint32_t n) {
  std::lock_guard<std::mutex> hold(buffers->lock);
  const uint32_t c = buffers->current;
  if (buffers->used[c] + n > kBufferBytes) {
    buffers->lostSinceSwap += 1;
    Count(counters.traceLinesLost);
    return;
  }
  std::memcpy(buffers->bytes[c] + buffers->used[c], line, n);
  buffers->used[c] += n;
}

// One line: milliseconds since the trace started, the thread's role, the
// event's verb and its text.
[[gnu::format(printf, 2, 0)]] void EmitV(const char* verb, const char* format, va_list args) {
  if (!WritingLines()) return;
  char line[kLineBytes];
  int n = std::snprintf(line, sizeof line, "%9u %-6s %-6s ", RealClockMs() - traceFile.startMs,
                        threadRole, verb);
  if (n < 0) return;
  int m = std::vsnprintf(line + n, sizeof line - static_cast<size_t>(n), format, args);
  if (m < 0) return;
  uint32_t length = static_cast<uint32_t>(n + m);
  if (length > kLineBytes - 2) length = kLineBytes - 2;
  line[length++] = '\n';
  Append(line, length);
}

[[gnu::format(printf, 2, 3)]] void Emit(const char* verb, const char* format, ...) {
  va_list args;
  va_start(args, format);
  EmitV(verb, format, args);
  va_end(args);
}

struct AddressText {
  char text[24];
};

AddressText Dotted(uint32_t address) {
  char dotted[kIpv4TextSize];
  FormatAddress(address, dotted);
  AddressText out;
  std::snprintf(out.text, sizeof out.text, "%s", dotted);
  return out;
}

AddressText Endpoint(uint32_t address, uint16_t port) {
  AddressText out = Dotted(address);
  const size_t used = std::strlen(out.text);
  std::snprintf(out.text + used, sizeof out.text - used, ":%u", port);
  return out;
}

struct TypeText {
  char text[24];
};

TypeText TypeOf(uint16_t type) {
  TypeText out;
  const char* name = MessageName(type);
  if (name != nullptr) {
    std::snprintf(out.text, sizeof out.text, "%s", name);
  } else {
    std::snprintf(out.text, sizeof out.text, "type 0x%04x", type);
  }
  return out;
}

// The type lies within the header, and a shorter message is named by its
// length alone.
static_assert(kTracedMessageBytes >= kMsgHeaderSize);

TypeText MessageType(const uint8_t* message, uint32_t length) {
  if (message == nullptr || length < kMsgHeaderSize) {
    TypeText out;
    std::snprintf(out.text, sizeof out.text, "(no header)");
    return out;
  }
  return TypeOf(LoadU16(message));
}

void WriteTotals(std::FILE* file) {
  const Counters& c = counters;
  auto v = [](const std::atomic<uint64_t>& a) {
    return static_cast<unsigned long long>(a.load(std::memory_order_relaxed));
  };
  std::fprintf(file,
               "%9u %-6s %-6s clients %llu, players %llu; sent %llu (%llu bytes, %llu failed) "
               "received %llu (%llu bytes) rejected",
               RealClockMs() - traceFile.startMs, "trace", "totals", v(c.clients), v(c.players),
               v(c.framesSent), v(c.messageBytesSent), v(c.sendFailures), v(c.framesReceived),
               v(c.messageBytesReceived));
  // Every rejection under the name its trace lines give it, in the order of
  // the enumeration: the list is that of counters.h, not a second copy.
  for (int i = 0; i < static_cast<int>(Rejection::kCount); ++i) {
    std::fprintf(file, "%s %s %llu", i == 0 ? "" : ",", RejectionName(static_cast<Rejection>(i)),
                 v(c.rejected[i]));
  }
  std::fprintf(file, "; ring drops %llu; trace lines lost %llu; joins refused", v(c.ringDrops),
               v(c.traceLinesLost));
  for (int i = 0; i < static_cast<int>(JoinRefusal::kCount); ++i) {
    std::fprintf(file, "%s %s %llu", i == 0 ? "" : ",", JoinRefusalName(static_cast<JoinRefusal>(i)),
                 v(c.joinsRefused[i]));
  }
  std::fprintf(file, "; hellos dropped %llu; challenges dropped %llu\n", v(c.hellosDropped),
               v(c.challengesDropped));
}

// The statistics file holds the latest totals line, then the latest refused
// joins: it is written anew each time, so that it stays short however long
// the process runs, and a reader that finds no line end has caught it being
// written.
bool WriteStatsFile() {
  std::FILE* file = std::fopen(traceFile.statsPath.c_str(), "w");
  if (file == nullptr) return false;
  WriteTotals(file);
  WriteRecentRefusals(file);
  std::fclose(file);
  return true;
}

// Takes the filled buffer and writes it, then the count of lines lost after
// it, so that the gap shows where it happened.
void FlushOnce(std::FILE* file) {
  uint32_t taken = 0;
  uint32_t lost = 0;
  {
    std::lock_guard<std::mutex> hold(buffers->lock);
    taken = buffers->current;
    buffers->current = 1 - taken;
    lost = buffers->lostSinceSwap;
    buffers->lostSinceSwap = 0;
  }
  // Producers write only into the current buffer, so the taken one is the
  // writer's until it swaps again.
  if (buffers->used[taken] > 0) std::fwrite(buffers->bytes[taken], 1, buffers->used[taken], file);
  buffers->used[taken] = 0;
  if (lost > 0) {
    std::fprintf(file, "%9u %-6s %-6s %u lines lost: the trace buffer was full\n",
                 RealClockMs() - traceFile.startMs, "trace", "lost", lost);
  }
  std::fflush(file);
}

void WriterMain() {
  std::FILE* file = traceFile.file;
  const bool stats = !traceFile.statsPath.empty();
  uint32_t lastTotals = RealClockMs();
  while (!StopRequested(traceFile.writer)) {
    // Nothing rings the writer: it wakes for its time alone.
    WaitForWorkOrDue(traceFile.writer, kNoSocket, kFlushEveryMs, [] { return false; });
    if (file != nullptr) FlushOnce(file);
    if (RealClockMs() - lastTotals >= kTotalsEveryMs) {
      lastTotals = RealClockMs();
      if (file != nullptr) WriteTotals(file);
      if (stats) WriteStatsFile();
    }
  }
}

// The path with each %p replaced by the process id, so that the processes of
// one run (a host and its clients) can share one setting.
std::string ExpandPath(const std::string& pattern) {
  std::string path;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'p') {
      path += std::to_string(CurrentProcessId());
      ++i;
    } else {
      path += pattern[i];
    }
  }
  return path;
}

// Reads a switch's path, %p expanded; false when it is unset or empty.
bool SwitchPath(const char* variable, std::string* path) {
  std::string pattern;
  if (!ReadEnvironmentVariable(variable, &pattern) || pattern.empty()) return false;
  *path = ExpandPath(pattern);
  return true;
}

void SayOnce(bool* said, const char* what, const std::string& path, const char* variable) {
  if (*said) return;
  std::fprintf(stderr, "tarn: cannot open the %s file \"%s\" (%s); %s is off\n", what, path.c_str(),
               variable, variable);
  *said = true;
}

// The trace file with its header and buffers, or null.
std::FILE* OpenTraceFile(const std::string& path) {
  TraceFile& t = traceFile;
  std::FILE* file = std::fopen(path.c_str(), t.openedBefore ? "a" : "w");
  if (file == nullptr) {
    SayOnce(&t.failureSaid, "trace", path, kTraceVariable);
    return nullptr;
  }
  if (buffers == nullptr) buffers = new (std::nothrow) TraceBuffers();
  if (buffers == nullptr) {
    std::fclose(file);
    return nullptr;
  }
  t.openedBefore = true;
  char when[kLocalTimeTextSize];
  LocalTimeText(when);
  std::fprintf(file, "# tarn trace opened %s# times in ms since then\n", when);
  return file;
}

}  // namespace

void StartTrace() {
  TraceFile& t = traceFile;
  if (t.file != nullptr || !t.statsPath.empty()) return;
  t.startMs = RealClockMs();
  std::string path;
  if (SwitchPath(kTraceVariable, &path)) t.file = OpenTraceFile(path);
  if (SwitchPath(kStatsVariable, &path)) {
    t.statsPath = path;
    // The first line at once: a reader learns that the switch works before
    // the first second is over.
    if (!WriteStatsFile()) {
      SayOnce(&t.statsFailureSaid, "statistics", path, kStatsVariable);
      t.statsPath.clear();
    }
  }
  if (t.file == nullptr && t.statsPath.empty()) return;
  if (StartLibraryThread(t.writer, WriterMain, Waker{}, ThreadTimer::kSystem) != TARN_OK) {
    if (t.file != nullptr) std::fclose(t.file);
    t.file = nullptr;
    t.statsPath.clear();
    return;
  }
  trace_detail::observing.store(true, std::memory_order_relaxed);
}

void StopTrace() {
  TraceFile& t = traceFile;
  if (t.file == nullptr && t.statsPath.empty()) return;
  trace_detail::observing.store(false, std::memory_order_relaxed);
  StopLibraryThread(t.writer);
  if (!t.statsPath.empty()) WriteStatsFile();
  t.statsPath.clear();
  if (t.file == nullptr) return;
  // Both buffers may hold lines: the current one and, after that swap, the
  // other.
  FlushOnce(t.file);
  FlushOnce(t.file);
  WriteTotals(t.file);
  std::fprintf(t.file, "# tarn trace closed\n");
  std::fclose(t.file);
  t.file = nullptr;
}

void TraceFrameSent(uint32_t address, uint16_t port, const char* form, const uint8_t* message,
                    uint32_t length, uint32_t result) {
  if (result != 0) {
    Count(counters.sendFailures);
    if (!WritingLines()) return;
    Emit("send", "%s %s %s %u failed %u", Endpoint(address, port).text, form,
         MessageType(message, length).text, length, result);
    return;
  }
  Count(counters.framesSent);
  Count(counters.messageBytesSent, length);
  if (!WritingLines()) return;
  Emit("send", "%s %s %s %u", Endpoint(address, port).text, form,
       MessageType(message, length).text, length);
}

void TraceFrameReceived(uint32_t address, uint16_t port, const char* form, const uint8_t* message,
                        uint32_t length) {
  Count(counters.framesReceived);
  Count(counters.messageBytesReceived, length);
  if (!WritingLines()) return;
  Emit("recv", "%s %s %s %u", Endpoint(address, port).text, form,
       MessageType(message, length).text, length);
}

void TraceFrameRejected(uint32_t address, uint16_t port, Rejection why, uint32_t result) {
  Count(counters.rejected[static_cast<int>(why)]);
  if (!WritingLines()) return;
  if (address == 0) {
    Emit("reject", "- %u %s", result, RejectionName(why));
  } else {
    Emit("reject", "%s %u %s", Endpoint(address, port).text, result, RejectionName(why));
  }
}

void TraceRingDrop(const char* ring, const uint8_t* bytes, uint32_t length, uint32_t tag,
                   const char* why) {
  Count(counters.ringDrops);
  if (!WritingLines()) return;
  const TypeText type = tag == 0 ? MessageType(bytes, length) : TypeOf(MSG_DATA);
  Emit("drop", "%s %s %u (%s)", ring != nullptr ? ring : "ring", type.text, length, why);
}

void TraceUnsentAtClose(const char* ring, uint32_t count) {
  Count(counters.ringDrops, count);
  if (!WritingLines()) return;
  Emit("drop", "%s %u queued messages not sent (session closed)", ring != nullptr ? ring : "ring", count);
}

static_assert(kJoinReasonPassword == 1 + static_cast<int>(JoinRefusal::kPassword) &&
              kJoinReasonApplication == 1 + static_cast<int>(JoinRefusal::kApplication) &&
              kJoinReasonNoRoom == 1 + static_cast<int>(JoinRefusal::kNoRoom) &&
              kJoinReasonNoRoom == static_cast<int>(JoinRefusal::kCount),
              "a join refusal is counted at its reply's reason code less one");

void TraceJoinRefused(uint32_t address, uint16_t reason) {
  if (reason < kJoinReasonPassword || reason > kJoinReasonNoRoom) return;
  const auto why = static_cast<JoinRefusal>(reason - 1);
  Count(counters.joinsRefused[static_cast<int>(why)]);
  KeepRefusal(address, why);
  if (!WritingLines()) return;
  Emit("refuse", "join of %s: %s", Dotted(address).text, JoinRefusalName(why));
}

void TraceState(const char* format, ...) {
  va_list args;
  va_start(args, format);
  EmitV("state", format, args);
  va_end(args);
}

TracedThread::TracedThread(const char* role) {
  threadRole = role;
  if (Observing()) Emit("thread", "start");
}

TracedThread::~TracedThread() {
  if (Observing()) Emit("thread", "end");
  threadRole = "app";
}

}  // namespace tarn
