// The enumeration callback's side of the tool.
#include "session_finder.h"

#include "platform/host_name.h"
#include "platform/stop_signals.h"
#include "results.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace tarn::tool {

namespace {

// The callback runs on the library's thread; the tool reads under the lock.
std::mutex gLock;
// Holds one record per instanceGuid, in the order first seen. Every search shares it, so
// FindSessions empties it before it starts.
std::vector<SessionDesc> gSeen;

void TARN_CALL OnSession(SessionDesc* desc, uint32_t) {
  std::lock_guard<std::mutex> hold(gLock);
  for (SessionDesc& known : gSeen) {
    if (std::memcmp(known.instanceGuid, desc->instanceGuid, sizeof desc->instanceGuid) == 0) {
      // Overwriting in place refreshes a session that answers again and keeps its position.
      known = *desc;
      return;
    }
  }
  gSeen.push_back(*desc);
}

}  // namespace

int OpenTowards(const std::string& host, const EndpointSettings& endpoints) {
  // Checked before anything is opened, so a bad host name gets an exit code of its own.
  if (!ResolvesToIpv4(host)) {
    ReportError("the address " + host + " does not resolve to an IPv4 address");
    return kExitUnresolved;
  }
  return OpenEndpoints(host.c_str(), endpoints);
}

uint32_t FindSessions(const uint8_t application[16], uint32_t timeoutMs,
                      const std::function<bool(const SessionDesc&)>& enough,
                      std::vector<SessionDesc>* found) {
  {
    std::lock_guard<std::mutex> hold(gLock);
    // The lock ends with this block, before the enumeration starts, because OnSession takes it
    // too.
    gSeen.clear();
  }
  SessionDesc wanted{};
  wanted.size = TARN_SESSION_DESC_SIZE;
  std::memcpy(wanted.applicationGuid, application, sizeof wanted.applicationGuid);
  const uint32_t started = tarn_EnumSessions(&wanted, 0, OnSession, 0, 0);
  if (started != TARN_OK) return started;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool done = false;
  while (!done && std::chrono::steady_clock::now() < end && !StopRequested()) {
    // Sleeping before taking the lock leaves OnSession free to add records in between.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard<std::mutex> hold(gLock);
    // enough runs with gLock held, so it must not start a search itself. Once it has returned true
    // it is not called again.
    for (const SessionDesc& d : gSeen) done = done || enough(d);
  }
  // gLock is free here, so a callback waiting for it can still finish.
  tarn_StopEnumSessions();
  std::lock_guard<std::mutex> hold(gLock);
  *found = gSeen;
  return TARN_OK;
}

SessionDesc JoinRequest(const uint8_t application[16], const uint8_t instance[16], const std::string& password) {
  SessionDesc join{};
  join.size = TARN_SESSION_DESC_SIZE;
  std::memcpy(join.applicationGuid, application, sizeof join.applicationGuid);
  std::memcpy(join.instanceGuid, instance, sizeof join.instanceGuid);
  // A longer password is cut to the field. A shorter one is followed by the zeros from join{}, but
  // one that fills the field has no terminator.
  std::memcpy(join.password, password.data(), std::min(password.size(), sizeof join.password));
  return join;
}

JoinOutcome JoinWithin(uint32_t seconds, SessionDesc* join) {
  // The first try comes before the deadline and the stop flag are looked at, so even seconds = 0
  // asks once.
  uint32_t r = tarn_JoinSession(join);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (r == TARN_ERR_JOIN_PENDING && std::chrono::steady_clock::now() < giveUp && !StopRequested()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    r = tarn_JoinSession(join);
  }
  if (r == TARN_OK) return {};
  // Reached after a refusal or an error too, not only when time runs out.
  tarn_CancelJoin();
  // Still pending means the time ran out or a stop signal came; both give kExitNoSession, and only
  // the words differ.
  if (r == TARN_ERR_JOIN_PENDING) {
    return {kExitNoSession, StopRequested() ? std::string("stopped before the host answered the join")
                                            : "the host did not answer the join within " +
                                                  std::to_string(seconds) + " s"};
  }
  if (r == TARN_ERR_WRONG_PASSWORD) return {kExitWrongPassword, FailureText("the host refused the password", r)};
  if (r == TARN_ERR_JOIN_REJECTED) {
    return {kExitRefused,
            FailureText("the host refused the join: the session is full or belongs to another application", r)};
  }
  return {kExitLibrary, FailureText("the join failed", r)};
}

}  // namespace tarn::tool
