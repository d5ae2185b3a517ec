// The exported lifecycle and settings functions: thin shims over the api
// subsystem.
#include "api/lifecycle.h"
#include "api/settings.h"
#include "api/shield.h"
#include "tarn/tarn.h"

using tarn::Shield;

extern "C" {

TARN_API uint32_t TARN_CALL tarn_Init(void) {
  return Shield([] { return tarn::Init(); });
}

TARN_API uint32_t TARN_CALL tarn_Close(void) {
  return Shield([] { return tarn::Close(); });
}

TARN_API uint32_t TARN_CALL tarn_InitTCPIP(const char* server) {
  return Shield([=] { return tarn::InitTcpip(server); });
}

TARN_API uint32_t TARN_CALL tarn_CloseTCPIP(void) {
  return Shield([] { return tarn::CloseTcpip(); });
}

TARN_API uint32_t TARN_CALL tarn_SetPorts(uint16_t receivePort, uint16_t sendPort) {
  return Shield([=] { return tarn::SetPorts(receivePort, sendPort); });
}

TARN_API uint32_t TARN_CALL tarn_SetDynamicPortUsage(uint32_t enable) {
  return Shield([=] { return tarn::SetDynamicPortUsage(enable); });
}

TARN_API uint32_t TARN_CALL tarn_GetRecvPort(uint32_t* port) {
  return Shield([=] { return tarn::GetRecvPort(port); });
}

TARN_API uint32_t TARN_CALL tarn_EnableServerCompression(uint32_t enable) {
  return Shield([=] { return tarn::EnableServerCompression(enable); });
}

TARN_API uint32_t TARN_CALL tarn_EnableClientCompression(uint32_t enable) {
  return Shield([=] { return tarn::EnableClientCompression(enable); });
}

TARN_API uint32_t TARN_CALL tarn_EnableLogFile(const char* path, uint32_t enable) {
  return Shield([=] { return tarn::EnableLogFile(path, enable); });
}

TARN_API uint32_t TARN_CALL tarn_LoadIPFilterFile(const char* path) {
  return Shield([=] { return tarn::LoadIpFilterFile(path); });
}

}  // extern "C"
