// The exported lifecycle and settings functions: the tests of each, then one
// call into the lifecycle or the settings.
#include "api/common_tests.h"
#include "api/lifecycle.h"
#include "api/settings.h"
#include "api/shield.h"
#include "tarn/tarn.h"

using tarn::FrameTests;
using tarn::InitTests;
using tarn::Shield;

extern "C" {

TARN_API uint32_t TARN_CALL tarn_Init(void) {
  return Shield([] { return tarn::Init(); });
}

TARN_API uint32_t TARN_CALL tarn_Close(void) {
  // No test here, because Close runs FrameTests itself and frees the buffers even when they fail:
  // after tarn_Init alone it returns TARN_ERR_TCPIP_NOT_STARTED, yet the library is shut down.
  return Shield([] { return tarn::Close(); });
}

TARN_API uint32_t TARN_CALL tarn_InitTCPIP(const char* server) {
  return Shield([=] {
    // FrameTests would refuse the very call that starts TCP/IP. When it is already started, a
    // non-null server still replaces the stored address and the endpoints stay open.
    if (const uint32_t r = InitTests()) return r;
    return tarn::InitTcpip(server);
  });
}

TARN_API uint32_t TARN_CALL tarn_CloseTCPIP(void) {
  return Shield([] {
    // CloseTcpip does not check for itself that TCP/IP was started, so a second close ends here.
    if (const uint32_t r = FrameTests()) return r;
    return tarn::CloseTcpip();
  });
}

TARN_API uint32_t TARN_CALL tarn_SetPorts(uint16_t receivePort, uint16_t sendPort) {
  return Shield([=] {
    // Init puts both ports back to kDefaultPort, so values set before it would be lost; InitTcpip
    // reads them when it opens the endpoints.
    if (const uint32_t r = InitTests()) return r;
    return tarn::SetPorts(receivePort, sendPort);
  });
}

TARN_API uint32_t TARN_CALL tarn_SetDynamicPortUsage(uint32_t enable) {
  return Shield([=] {
    if (const uint32_t r = InitTests()) return r;
    return tarn::SetDynamicPortUsage(enable);
  });
}

TARN_API uint32_t TARN_CALL tarn_GetRecvPort(uint32_t* port) {
  return Shield([=] {
    if (const uint32_t r = InitTests()) return r;
    if (port == nullptr) return TARN_ERR_INVALID_PARAM;
    return tarn::GetRecvPort(port);
  });
}

TARN_API uint32_t TARN_CALL tarn_EnableServerCompression(uint32_t enable) {
  return Shield([=] { return tarn::EnableServerCompression(enable); });
}

TARN_API uint32_t TARN_CALL tarn_EnableClientCompression(uint32_t enable) {
  return Shield([=] { return tarn::EnableClientCompression(enable); });
}

TARN_API uint32_t TARN_CALL tarn_EnableLogFile(const char* path, uint32_t enable) {
  // Callable before tarn_Init, but Init closes the join log and clears its enabled flag.
  return Shield([=] { return tarn::EnableLogFile(path, enable); });
}

TARN_API uint32_t TARN_CALL tarn_LoadIPFilterFile(const char* path) {
  return Shield([=] { return tarn::LoadIpFilterFile(path); });
}

}  // extern "C"
