// Writing bytes to the process's standard output past the C library's
// stream: a write that waits for a slow reader then holds no lock and no
// buffer that the rest of the process, or its exit, needs.
#pragma once

#include <cstddef>

namespace tarn::tool {

// Writes all of size bytes, waiting while the reader is slow; false when the
// output is closed or fails.
bool WriteStandardOutput(const char* bytes, size_t size);

}  // namespace tarn::tool
