// Loading a shared library at run time and finding its entry points by name.
#pragma once

namespace tarn {

// A loaded library; nullptr when none.
using LibraryHandle = void*;
// An entry point as found; the caller casts it to its real type.
using LibrarySymbol = void (*)();

// Loads by name or path with the platform's search rules; nullptr on failure.
LibraryHandle OpenLibrary(const char* name);
LibrarySymbol FindLibrarySymbol(LibraryHandle library, const char* name);
void CloseLibrary(LibraryHandle library);

}  // namespace tarn
