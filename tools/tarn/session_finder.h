// Enumeration for the tool: asks the host address for sessions for a while
// and keeps the latest record of each session seen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tarn/tarn.h"

namespace tarn::tool {

// Enumerates sessions of application for at most timeoutMs, or until enough
// is true of a session found. The sessions are in the order first seen.
// Returns the library's result (TARN_OK when the enumeration ran).
// Starts the library and opens its endpoints towards host, receiving on port
// and sending to sendPort. Returns 0, or the exit code after reporting why
// not (the host does not resolve, the port cannot be opened); the library is
// closed again then.
int OpenTowards(const std::string& host, uint16_t port, uint16_t sendPort);

uint32_t FindSessions(const uint8_t application[16], uint32_t timeoutMs,
                      const std::function<bool(const SessionDesc&)>& enough,
                      std::vector<SessionDesc>* found);

}  // namespace tarn::tool
