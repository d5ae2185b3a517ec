// Result-code names, the tool's exit codes and its one-line messages.
#pragma once

#include <cstdint>
#include <string>

namespace tarn::tool {

// Exit codes of the tool, listed in `tarn --help`.
enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,          // bad arguments
  kExitLibrary = 2,        // a library call failed (its result is named)
  kExitUnresolved = 3,     // the host address does not resolve
  kExitNoSession = 4,      // no session found, or no answer, within the time
  kExitWrongPassword = 5,  // the host refused the password
  kExitRefused = 6,        // the host refused the join (full, other application)
  kExitHostGone = 7,       // the host closed the session or fell silent
  kExitDemoFailed = 8,     // a step of `tarn demo` did not do what it should
  kExitStopped = 9,        // a signal stopped a command that has a planned end (tarn swarm)
};

// "TARN_ERR_WRONG_PASSWORD" and so on; "result N" for an unknown value.
std::string ResultName(uint32_t code);

// "<what> (<NAME>, <code>)".
std::string FailureText(const std::string& what, uint32_t code);
// Prints "tarn: <what> (<NAME>, <code>)" to standard error.
void ReportFailure(const std::string& what, uint32_t code);
// Prints "tarn: <what>" to standard error.
void ReportError(const std::string& what);

// Says why tarn_InitTCPIP failed with result: the port, or, when TARN_BIND is
// set, the variable's value and whether it is no address or one that cannot
// be bound.
void ReportOpenFailure(uint16_t port, uint32_t result);

}  // namespace tarn::tool
