// LibraryState: the one process-wide record of the library, in its blocks.
// Each block holds what one role shares with the application thread and its
// network thread; tarn_Init clears them all.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "state/client_block.h"
#include "state/enum_block.h"
#include "state/host_block.h"
#include "state/join_block.h"
#include "tarn/tarn.h"

namespace tarn {

// The network and the application buffer, each of which holds any message;
// the network buffer is also what a compressed body is expanded from, so it
// spans the plug-in's window. Both are tied to those where they are
// allocated (lifecycle.cpp).
constexpr uint32_t kBufferSize = 65536;
constexpr uint16_t kDefaultPort = 3874;

// Roles of the session block.
constexpr uint32_t kRoleNone = 0;
constexpr uint32_t kRoleHost = 1;
constexpr uint32_t kRoleClient = 2;

// What tarn_Init and tarn_InitTCPIP have set up: the two start-up flags that
// every export tests first, and the host address the start-up was given.
struct StartupBlock {
  uint32_t initialized = 0;
  uint32_t tcpipStarted = 0;
  // The host asked for sessions, network byte order; read by the EnumThread.
  std::atomic<uint32_t> serverIp{0};
};

struct SessionBlock {
  // Written by the JoinThread when it accepts a join while the application
  // thread may test them, so both are atomic; the release store of inSession
  // publishes the client block that the join filled in before it.
  std::atomic<uint32_t> inSession{0};
  // The SessionDesc of a hosted session as MSG_SESSION_INFO carries it:
  // currentPlayers kept current, flags bit 3 set for a password. Guarded by
  // the host lock while a session is hosted.
  SessionDesc hostedDesc{};
  std::atomic<uint32_t> role{kRoleNone};
  uint32_t hostAddress = 0;
};

// Sets the session block to zero. No thread may use it meanwhile.
void ClearSessionBlock(SessionBlock& block);

// The two message buffers, from tarn_Init to tarn_Close, named by their
// owners: the network buffer belongs to the running network thread, which
// receives into it, builds its requests in it and takes queued messages out
// into it; the application buffer to the application thread, whose sends
// build their MSG_DATA in it.
struct BufferBlock {
  uint8_t* networkBuffer = nullptr;
  uint8_t* applicationBuffer = nullptr;
  uint32_t networkBufferSize = 0;
};

// The settings functions' values: the ports and the bind mode that the
// endpoints open with, and the compression switches.
struct SettingsBlock {
  uint16_t sendPort = 0;
  uint16_t receivePort = 0;
  uint32_t dynamicPorts = 0;
  // Read by the ServerThread for every application message it sends.
  std::atomic<uint32_t> serverCompression{0};
  uint32_t clientCompression = 0;
};

// The join log. Writing a line (ServerThread) and closing the log
// (application thread) exclude each other through `lock`, which is never
// taken under the host lock.
struct JoinLog {
  std::mutex lock;
  uint32_t logEnabled = 0;
  std::FILE* logFile = nullptr;
};

struct LibraryState {
  StartupBlock startup;
  SessionBlock session;
  EnumBlock enumeration;
  JoinBlock join;
  HostBlock host;
  ClientBlock client;
  BufferBlock buffers;
  SettingsBlock settings;
};

// The process's LibraryState; zero until tarn_Init. Never destroyed, so that
// a process may end at any moment while a network thread runs.
LibraryState& State();

// The join log lives beside LibraryState: its lock must survive tarn_Init,
// which clears the record while a log may be open.
JoinLog& Log();

// Sets every block to its cleared form; frees nothing. Only while no
// network thread exists.
void ClearLibraryState(LibraryState& state);

}  // namespace tarn
