// The session list's lock, and whether the caller is the EnumThread.
#include "state/enum_block.h"

#include "state/library_state.h"
#include "state/storage.h"

namespace tarn {

bool OnEnumThread() { return OnNetworkThread(State().enumeration.enumThread); }

std::mutex& SessionListLockStorage() {
  static NeverDestroyed<std::mutex> lock;
  return lock.value;
}

}  // namespace tarn
