// The settings functions: ports, bind mode, compression switches, join log.
// The ports, the bind mode and GetRecvPort assume their exports' tests
// passed (initialised, a port to write).
#pragma once

#include <cstdint>

namespace tarn {

uint32_t SetPorts(uint16_t receivePort, uint16_t sendPort);
uint32_t SetDynamicPortUsage(uint32_t enable);
uint32_t GetRecvPort(uint32_t* port);
uint32_t EnableServerCompression(uint32_t enable);
uint32_t EnableClientCompression(uint32_t enable);
uint32_t EnableLogFile(const char* path, uint32_t enable);
uint32_t LoadIpFilterFile(const char* path);

}  // namespace tarn
