// Storage of the process-wide LibraryState.
#include "state/library_state.h"

#include "state/storage.h"

namespace tarn {

namespace {

// Keeps the library's record and its join log as separate objects, so clearing the record leaves
// the log's lock and file untouched.
NeverDestroyed<LibraryState> gState;
NeverDestroyed<JoinLog> gLog;

}  // namespace

LibraryState& State() { return gState.value; }

JoinLog& Log() { return gLog.value; }

void ClearSessionBlock(SessionBlock& block) { ResetInPlace(block); }

void ClearLibraryState(LibraryState& state) { ResetInPlace(state); }

}  // namespace tarn
