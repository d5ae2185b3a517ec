// Opening a file that must be a regular one: a directory, a device or a pipe
// named where a file of settings is expected would fail its reads, never end
// or wait for a writer.
#pragma once

#include <cstdio>

namespace tarn {

// Opens path for reading in text mode when it names a readable regular file
// (a symbolic link counts as what it points to); nullptr otherwise. The kind
// is checked on the file opened, so nothing can take its place in between,
// and opening a pipe does not wait for a writer.
std::FILE* OpenRegularFile(const char* path);

}  // namespace tarn
