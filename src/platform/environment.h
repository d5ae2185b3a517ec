// The process environment, through which a developer switches on the
// library's diagnostics without a new export.
#pragma once

#include <string>

namespace tarn {

// The value of the environment variable name; false when it is not set.
bool ReadEnvironmentVariable(const char* name, std::string* value);

// The operating system's number for this process.
unsigned long CurrentProcessId();

}  // namespace tarn
