// The trace switch (TARN_TRACE=path): one text line per event of the
// library, with a millisecond timestamp and the role of the thread that saw
// it, written to the file by a writer thread of its own.
//
// Every hook is one line of the form  if (Observing()) Trace...(...);  so a
// library without the switch pays one predictable branch per event. Events
// also feed the counter set (counters.h).
//
// Producers format their line and copy it into a bounded buffer under a
// short lock; they never wait for the disk. The writer empties the buffer
// every 50 ms and adds a line of counter totals every second. When the
// buffer is full a line is dropped and counted, and the trace says how many
// went missing at the point where they did.
//
// The statistics switch (TARN_STATS=path) turns on the same machinery with
// the event lines muted: the hooks only count, and the writer rewrites the
// file once a second with one totals line and the latest refused joins
// (recent_refusals.h), so that a monitor (tarn host) pays no formatting per
// event. Both switches may be on at once.
#pragma once

#include <atomic>
#include <cstdint>

#include "diagnostics/counters.h"

namespace tarn {

inline constexpr char kTraceVariable[] = "TARN_TRACE";
inline constexpr char kStatsVariable[] = "TARN_STATS";

namespace trace_detail {
extern std::atomic<bool> observing;
}

// True while a trace or a statistics file is open. Set and cleared on the application thread
// while no network thread runs, so a relaxed load suffices: a thread started
// later sees the value through its start.
inline bool Observing() { return trace_detail::observing.load(std::memory_order_relaxed); }

// Opens the trace that TARN_TRACE names, each %p replaced by the process id
// (truncated at the first opening of the process, appended to at later
// ones), and the statistics file that TARN_STATS names (%p alike), and
// starts their writer. Unset or empty: nothing. A path that cannot be opened
// leaves its switch off and says so once per process on standard error.
// Called by tarn_InitTCPIP before the endpoints open; does nothing while
// either is open.
void StartTrace();

// Writes what is buffered and the final totals, stops the writer and closes
// the files. Called once no network thread runs (tarn_CloseTCPIP).
void StopTrace();

// Frames: address in network byte order, port in host byte order; form as
// the transport names the frame's form; message and length are the message
// as built or as handed on (expanded).
// TraceFrameSent reads no more than the first kTracedMessageBytes bytes of
// message (its type), so that a sender that traces once a whole batch has
// gone may keep just these of each message.
inline constexpr uint32_t kTracedMessageBytes = 4;
void TraceFrameSent(uint32_t address, uint16_t port, const char* form, const uint8_t* message,
                    uint32_t length, uint32_t result);
void TraceFrameReceived(uint32_t address, uint16_t port, const char* form, const uint8_t* message,
                        uint32_t length);
// address 0 when the datagram could not even be read.
void TraceFrameRejected(uint32_t address, uint16_t port, Rejection why, uint32_t result);

// A message that a ring did not take. With tag 0 the bytes begin with their
// header; any other tag marks application data (MSG_DATA).
void TraceRingDrop(const char* ring, const uint8_t* bytes, uint32_t length, uint32_t tag,
                   const char* why);

// The count messages still queued in an outgoing ring when its session
// closed, dropped with it: counted as ring drops, in one line.
void TraceUnsentAtClose(const char* ring, uint32_t count);

// A join the host refused, with the reason its reply carries
// (kJoinReasonPassword, ...); address in network byte order.
void TraceJoinRefused(uint32_t address, uint16_t reason);

// A change of the session's state, as printf text.
[[gnu::format(printf, 1, 2)]] void TraceState(const char* format, ...);

// Names the running thread in its lines and traces its start and its end:
// one line at the top of a network thread's body.
class TracedThread {
 public:
  explicit TracedThread(const char* role);
  ~TracedThread();
  TracedThread(const TracedThread&) = delete;
  TracedThread& operator=(const TracedThread&) = delete;
};

}  // namespace tarn
