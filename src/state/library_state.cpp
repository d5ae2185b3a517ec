// Storage of the process-wide LibraryState.
#include "state/library_state.h"

namespace tarn {

namespace {

// Storage whose object is built at load and never destroyed. A process may
// end (return from main, exit()) while a network thread still runs and
// without tarn_Close: no static destructor may then end the process through
// a joinable std::thread, or tear down a lock, a ring or a table that the
// running thread still uses.
template <typename T>
union NeverDestroyed {
  NeverDestroyed() : value() {}
  ~NeverDestroyed() {}
  T value;
};

NeverDestroyed<LibraryState> gState;
NeverDestroyed<JoinLog> gLog;

}  // namespace

LibraryState& State() { return gState.value; }

JoinLog& Log() { return gLog.value; }

void ClearSessionBlock(SessionBlock& block) {
  block.inSession.store(0, std::memory_order_relaxed);
  block.hostedDesc = SessionDesc{};
  block.role.store(kRoleNone, std::memory_order_relaxed);
  block.hostAddress = 0;
}

void ClearLibraryState(LibraryState& state) {
  state.frame.initialized = 0;
  state.frame.tcpipStarted = 0;
  state.frame.serverIp.store(0, std::memory_order_relaxed);
  ClearSessionBlock(state.session);
  ClearEnumBlock(state.enumeration);
  ClearJoinBlock(state.join);
  ClearHostBlock(state.host);
  ClearClientBlock(state.client);
  state.buffers.receiveBuffer = nullptr;
  state.buffers.sendBuffer = nullptr;
  state.buffers.receiveBufferSize = 0;
  state.buffers.sendPort = 0;
  state.buffers.receivePort = 0;
  state.buffers.dynamicPorts = 0;
  state.buffers.serverCompression.store(0, std::memory_order_relaxed);
  state.buffers.clientCompression = 0;
}

}  // namespace tarn
