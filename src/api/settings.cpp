// The settings functions: ports, bind mode, compression switches, join log.
#include "api/settings.h"

#include "state/library_state.h"
#include "tarn/tarn.h"
#include "transport/filter.h"
#include "transport/filter_file.h"

namespace tarn {

uint32_t SetPorts(uint16_t receivePort, uint16_t sendPort) {
  LibraryState& s = State();
  s.settings.receivePort = receivePort;
  s.settings.sendPort = sendPort;
  return TARN_OK;
}

uint32_t SetDynamicPortUsage(uint32_t enable) {
  State().settings.dynamicPorts = enable;
  return TARN_OK;
}

uint32_t GetRecvPort(uint32_t* port) {
  *port = State().settings.receivePort;
  return TARN_OK;
}

uint32_t EnableServerCompression(uint32_t enable) {
  State().settings.serverCompression.store(enable, std::memory_order_relaxed);
  return TARN_OK;
}

uint32_t EnableClientCompression(uint32_t enable) {
  State().settings.clientCompression = enable;
  return TARN_OK;
}

uint32_t EnableLogFile(const char* path, uint32_t enable) {
  JoinLog& log = Log();
  std::lock_guard<std::mutex> hold(log.lock);
  if (enable != 0) {
    // The new file becomes the log; an earlier one is closed, not leaked.
    if (log.logFile != nullptr) std::fclose(log.logFile);
    log.logFile = nullptr;
    log.logEnabled = 0;
    std::FILE* f = path != nullptr ? std::fopen(path, "wt+") : nullptr;
    if (f == nullptr) return TARN_ERR_LOG_FILE;
    log.logFile = f;
    log.logEnabled = 1;
    return TARN_OK;
  }
  if (log.logFile != nullptr && log.logEnabled == 1) {
    std::fclose(log.logFile);
    log.logEnabled = 0;
    log.logFile = nullptr;
  }
  return TARN_OK;
}

uint32_t LoadIpFilterFile(const char* path) {
  // Built apart and made current in one step, so that a network thread's
  // lookup sees the old table or the new one, whole.
  FilterEntry entries[kFilterTableSize];
  uint32_t count = 0;
  const uint32_t result = LoadFilterFile(path, entries, &count);
  if (result != 0) return TARN_ERR_FILTER_FILE;
  InstallFilter(entries, count);
  return TARN_OK;
}

}  // namespace tarn
