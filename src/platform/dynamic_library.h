// Loading a shared library at run time and finding its entry points by name.
#pragma once

#include <string>

namespace tarn {

// A loaded library; nullptr when none.
using LibraryHandle = void*;
// An entry point as found; the caller casts it to its real type.
using LibrarySymbol = void (*)();

// Loads by name or path with the platform's search rules; nullptr on failure.
LibraryHandle OpenLibrary(const char* name);
LibrarySymbol FindLibrarySymbol(LibraryHandle library, const char* name);
void CloseLibrary(LibraryHandle library);

// The directory in which the library looks for its compression plug-in. On
// Windows the current directory, where a game ships the plug-in beside its
// executable and runs. Elsewhere the directory of the file that holds this
// code (the shared library, or a program linked with it), where a package
// installs the plug-in: a current directory there may be anyone's (a
// world-writable one, say), and a library loaded from it would run with the
// process's rights. "" when it cannot be told; then no plug-in is loaded.
std::string PluginDirectory();

}  // namespace tarn
