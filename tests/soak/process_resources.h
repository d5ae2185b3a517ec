// What a process holds, for the soak's checks that nothing grows: its open
// descriptors or handles, its threads, its heap in use and its resident
// memory. One half per system (posix/, win32/).
#pragma once

namespace tarn::soak {

struct Resources {
  long fds = 0;  // descriptors, or handles on Windows
  long threads = 0;
  long heapKiB = 0;  // in use by live allocations
  long rssKiB = 0;
};

// Called first in main: sets the C library up so that Measure's heap count
// covers every thread's allocations.
void PrepareHeapCount();

Resources Measure();

}  // namespace tarn::soak
