// The per-process counter set: what the library sent, received, rejected and
// dropped since the process loaded it, and how many clients and players the
// host's tables hold. Fed by the same hooks as the trace, and only while the
// trace machinery is on (TARN_TRACE or TARN_STATS), so that a library without
// either pays one predictable branch per event and nothing else.
#pragma once

#include <atomic>
#include <cstdint>

namespace tarn {

// Why a received datagram was not handed on.
enum class Rejection : uint8_t {
  kCheckValue,      // damaged or short frame (10014)
  kSize,            // datagram larger than the packet buffer (10040 from the socket)
  kFilter,          // sender in the address filter (102)
  kCompressionOff,  // compressed frame without a plug-in (106)
  kRoom,            // body larger than the caller's room (10040)
  kSocketError,     // any other failed read
  kKeyedCheck,      // from a proven peer without its keyed check (107)
  kCount,
};

// Why the host refused a join, in the order of the join reply's reason codes
// (wrong password 1, other application 2, no room 3).
enum class JoinRefusal : uint8_t {
  kPassword,
  kApplication,
  kNoRoom,
  kCount,
};

// Monotonic totals. Each is written with relaxed increments by whichever
// thread sees the event and read with relaxed loads: the totals need no
// order among themselves, and a reader takes differences of two readings.
struct Counters {
  std::atomic<uint64_t> framesSent;
  std::atomic<uint64_t> messageBytesSent;
  std::atomic<uint64_t> sendFailures;
  std::atomic<uint64_t> framesReceived;
  std::atomic<uint64_t> messageBytesReceived;
  std::atomic<uint64_t> rejected[static_cast<int>(Rejection::kCount)];
  std::atomic<uint64_t> ringDrops;
  std::atomic<uint64_t> traceLinesLost;
  std::atomic<uint64_t> joinsRefused[static_cast<int>(JoinRefusal::kCount)];
  // Hellos and answers taken off the wire and dropped: a stranger's hello,
  // one without a version, an answer that echoes no nonce asked for.
  std::atomic<uint64_t> hellosDropped;
  // Challenges and echoes taken off the wire and dropped: a challenge to a
  // client that asked for nothing, an echo of a value never sent.
  std::atomic<uint64_t> challengesDropped;
  // Gauges of a hosted session: remote machines in the client table, and
  // players in the player table. Written under the host lock.
  std::atomic<uint64_t> clients;
  std::atomic<uint64_t> players;
};

extern Counters counters;

inline void Count(std::atomic<uint64_t>& counter, uint64_t n = 1) {
  counter.fetch_add(n, std::memory_order_relaxed);
}

inline void Uncount(std::atomic<uint64_t>& counter) {
  counter.fetch_sub(1, std::memory_order_relaxed);
}

inline void SetGauge(std::atomic<uint64_t>& gauge, uint64_t value) {
  gauge.store(value, std::memory_order_relaxed);
}

// The short name of a rejection in trace lines: "check value", "size", ...
const char* RejectionName(Rejection why);

// The name of a join refusal in trace lines: "wrong password", ...
const char* JoinRefusalName(JoinRefusal why);

}  // namespace tarn
