// Start-up, the opening and closing of the UDP endpoints, and shutdown.
#include "api/lifecycle.h"

#include <new>

#include "api/library_state.h"
#include "host/hosting.h"
#include "tarn/tarn.h"
#include "transport/compressor.h"
#include "transport/endpoints.h"

namespace tarn {

namespace {

void ReleaseBuffers(BufferBlock& buffers) {
  delete[] buffers.receiveBuffer;
  buffers.receiveBuffer = nullptr;
  delete[] buffers.sendBuffer;
  buffers.sendBuffer = nullptr;
}

// The join log is a setting that tarn_Init clears; a file still open would
// otherwise be lost unclosed.
void CloseJoinLog() {
  JoinLog& log = Log();
  std::lock_guard<std::mutex> hold(log.lock);
  if (log.logFile != nullptr) std::fclose(log.logFile);
  log.logFile = nullptr;
  log.logEnabled = 0;
}

}  // namespace

uint32_t Init() {
  LibraryState& s = State();
  // A second start-up without shutdown closes the first one, so that its
  // sockets, threads and buffers are not left behind.
  if (s.frame.initialized != 0) Close();
  ClearLibraryState(s);
  CloseJoinLog();

  s.buffers.receiveBuffer = new (std::nothrow) uint8_t[kBufferSize]();
  s.buffers.sendBuffer = new (std::nothrow) uint8_t[kBufferSize]();
  if (s.buffers.receiveBuffer == nullptr || s.buffers.sendBuffer == nullptr) {
    ReleaseBuffers(s.buffers);
    return TARN_ERR_OUT_OF_MEMORY;
  }
  s.buffers.receiveBufferSize = kBufferSize;
  s.buffers.receivePort = kDefaultPort;
  s.buffers.sendPort = kDefaultPort;
  s.frame.initialized = 1;
  return TARN_OK;
}

uint32_t Close() {
  LibraryState& s = State();
  const uint32_t result = CloseTcpip();
  s.frame.initialized = 0;
  ReleaseBuffers(s.buffers);
  return result;
}

uint32_t InitTcpip(const char* server) {
  LibraryState& s = State();
  if (s.frame.initialized == 0) return TARN_ERR_NOT_INITIALIZED;

  if (server != nullptr) {
    s.frame.serverIp.store(ResolveHost(server), std::memory_order_release);
  }
  if (s.frame.tcpipStarted != 0) return TARN_OK;

  const uint32_t mode = s.buffers.dynamicPorts != 0 ? kBindDynamic : kBindFixed;
  if (OpenEndpoints(mode, &s.buffers.receivePort, s.buffers.sendPort) != 0) {
    return TARN_ERR_TCPIP_START;
  }
  s.frame.tcpipStarted = 1;
  // Without a usable plug-in the library works uncompressed; the reason
  // stays inside.
  LoadCompressor();
  return TARN_OK;
}

uint32_t CloseTcpip() {
  LibraryState& s = State();
  if (s.frame.initialized == 0) return TARN_ERR_NOT_INITIALIZED;
  if (s.frame.tcpipStarted == 0) return TARN_ERR_TCPIP_NOT_STARTED;
  // The session's thread uses the endpoints, so it ends first.
  if (s.session.inSession != 0 && s.session.role == kRoleHost) CloseHostedSession();
  // A failure to close is not the application's to handle: the endpoints
  // count as closed all the same.
  CloseEndpoints();
  s.frame.tcpipStarted = 0;
  return TARN_OK;
}

}  // namespace tarn
