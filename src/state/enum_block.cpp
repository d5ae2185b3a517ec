// Whether the caller is the EnumThread or inside an enumeration callback.
#include "state/enum_block.h"

#include "state/library_state.h"

namespace tarn {

namespace {

// Set while this thread runs an enumeration callback. A callback may run on
// the EnumThread and on the application thread at once, so the mark is the
// thread's own.
thread_local bool tInsideCallback = false;

}  // namespace

EnumCallbackMark::EnumCallbackMark() { tInsideCallback = true; }
EnumCallbackMark::~EnumCallbackMark() { tInsideCallback = false; }

bool InsideEnumCallback() { return tInsideCallback; }

bool OnEnumThread() {
  return OnLibraryThread(State().enumeration.enumThread) || InsideEnumCallback();
}

}  // namespace tarn
