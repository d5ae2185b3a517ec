// The host lock's storage.
#include "state/host_block.h"

#include "state/storage.h"

namespace tarn {

std::mutex& HostLockStorage() {
  static NeverDestroyed<std::mutex> lock;
  return lock.value;
}

}  // namespace tarn
