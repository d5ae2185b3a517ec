// Enumeration and joining for the tool: asks the host address for sessions
// for a while, keeps the latest record of each session seen, and waits for a
// join to be decided.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "endpoints.h"
#include "tarn/tarn.h"

namespace tarn::tool {

// Starts the library and opens its endpoints towards host as the settings
// ask. Returns 0, or the exit code after reporting why not (the host does
// not resolve, the port cannot be opened, the filter file cannot be read);
// the library is closed again then.
int OpenTowards(const std::string& host, const EndpointSettings& endpoints);

// Enumerates sessions of application for at most timeoutMs, or until enough
// is true of a session found, or until a stop signal. The sessions are in the order first seen.
// Returns the library's result (TARN_OK when the enumeration ran).
uint32_t FindSessions(const uint8_t application[16], uint32_t timeoutMs,
                      const std::function<bool(const SessionDesc&)>& enough,
                      std::vector<SessionDesc>* found);

// The description tarn_JoinSession takes: the session's instance, the
// application and the password (at most TARN_PASSWORD_SIZE bytes).
SessionDesc JoinRequest(const uint8_t application[16], const uint8_t instance[16], const std::string& password);

// How a join ended: exit code 0 when joined, or the exit code and why not,
// in words.
struct JoinOutcome {
  int exitCode = 0;
  std::string why;
};

// Polls tarn_JoinSession until the host decides, for at most seconds (or
// until a stop signal); a join still pending is cancelled.
JoinOutcome JoinWithin(uint32_t seconds, SessionDesc* join);

}  // namespace tarn::tool
