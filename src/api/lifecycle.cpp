// Start-up, the opening and closing of the UDP endpoints, and shutdown.
#include "api/lifecycle.h"

#include <new>

#include "api/common_tests.h"
#include "client/client_requests.h"
#include "client/join.h"
#include "diagnostics/trace.h"
#include "discovery/enum_thread.h"
#include "discovery/enumeration.h"
#include "discovery/session_list.h"
#include "host/hosting.h"
#include "platform/dynamic_library.h"
#include "protocol/message_catalogue.h"
#include "state/library_state.h"
#include "tarn/tarn.h"
#include "transport/bind_address.h"
#include "transport/compressor.h"
#include "transport/endpoints.h"
#include "transport/transport_state.h"
#include "transport/transport_trace.h"

namespace tarn {

// A message of any length that its 16-bit field can give fits either
// buffer, and the plug-in's expansion reads no byte beyond the network
// buffer.
static_assert(kBufferSize >= kMaxMessageLength);
static_assert(kBufferSize >= kExpansionWindow);

namespace {

void ReleaseBuffers(LibraryState& s) {
  delete[] s.buffers.networkBuffer;
  s.buffers.networkBuffer = nullptr;
  delete[] s.buffers.applicationBuffer;
  s.buffers.applicationBuffer = nullptr;
  FreeSessionList(s.enumeration.sessionList);
  s.enumeration.sessionList = nullptr;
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
  // The enumeration callback runs on the EnumThread, which a shutdown would
  // have to wait for.
  if (OnEnumThread()) return TARN_ERR_ENUM_RUNNING;
  // A second start-up without shutdown closes the first one, so that its
  // sockets, threads and buffers are not left behind.
  if (s.startup.initialized != 0) Close();
  ClearLibraryState(s);
  CloseJoinLog();

  s.buffers.networkBuffer = new (std::nothrow) uint8_t[kBufferSize]();
  s.buffers.applicationBuffer = new (std::nothrow) uint8_t[kBufferSize]();
  s.enumeration.sessionList = AllocateSessionList();
  if (s.buffers.networkBuffer == nullptr || s.buffers.applicationBuffer == nullptr ||
      s.enumeration.sessionList == nullptr) {
    ReleaseBuffers(s);
    return TARN_ERR_OUT_OF_MEMORY;
  }
  s.buffers.networkBufferSize = kBufferSize;
  s.settings.receivePort = kDefaultPort;
  s.settings.sendPort = kDefaultPort;
  s.startup.initialized = 1;
  return TARN_OK;
}

uint32_t Close() {
  LibraryState& s = State();
  if (OnEnumThread()) return TARN_ERR_ENUM_RUNNING;
  // tarn_CloseTCPIP's result, its tests included.
  uint32_t result = FrameTests();
  if (result == TARN_OK) result = CloseTcpip();
  s.startup.initialized = 0;
  ReleaseBuffers(s);
  return result;
}

uint32_t InitTcpip(const char* server) {
  LibraryState& s = State();
  // The EnumThread reads the host address; it ends before that changes.
  if (const uint32_t r = StopRunningEnumeration()) return r;

  // The trace runs from here to the close, or only through this call when
  // it opens nothing, so that a refusal is traced too.
  StartTrace();
  const auto refuse = [&s] {
    if (s.startup.tcpipStarted == 0) StopTrace();
    return TARN_ERR_TCPIP_START;
  };
  if (server != nullptr) {
    s.startup.serverIp.store(ResolveHost(server), std::memory_order_release);
    // Text that is no address and no name (a bare number that the system
    // would read as 0.0.3.232, "127.1", "1.2.3.4.") is refused: no datagram
    // goes to an address that nobody meant, and the caller hears of it.
    if (server[0] != '\0' && !IsHostText(server)) {
      if (Observing()) {
        TraceState("host address refused: \"%.64s\" is no IPv4 address and no host name", server);
      }
      return refuse();
    }
  }
  if (s.startup.tcpipStarted != 0) return TARN_OK;

  const uint32_t mode = s.settings.dynamicPorts != 0 ? kBindDynamic : kBindFixed;
  // A TARN_BIND that names no address fails like an address that cannot be
  // bound: the endpoints the developer asked for cannot be opened.
  uint32_t localAddress = kAnyAddress;
  if (!BindAddressFromEnvironment(&localAddress)) {
    if (Observing()) TraceState("endpoints not opened: %s is set to no IPv4 address", kBindVariable);
    return refuse();
  }
  // OpenEndpoints traces the step that failed.
  if (OpenEndpoints(mode, &s.settings.receivePort, s.settings.sendPort, localAddress) != 0) {
    return refuse();
  }
  s.startup.tcpipStarted = 1;
  // Without a usable plug-in the library works uncompressed; the reason
  // stays inside.
  LoadCompressor(PluginDirectory());
  if (Observing()) TraceEndpointsOpen();
  return TARN_OK;
}

uint32_t CloseTcpip() {
  LibraryState& s = State();
  if (OnEnumThread()) return TARN_ERR_ENUM_RUNNING;
  // Every network thread uses the endpoints, so each one ends first.
  if (s.session.inSession.load(std::memory_order_acquire) != 0) {
    if (s.session.role.load(std::memory_order_acquire) == kRoleHost) {
      HostCloseSession();
    } else {
      ClientCloseSession();
    }
  }
  StopRunningEnumeration();
  CancelJoin();
  // A failure to close is not the application's to handle: the endpoints
  // count as closed all the same.
  CloseEndpoints();
  s.startup.tcpipStarted = 0;
  StopTrace();
  return TARN_OK;
}

}  // namespace tarn
