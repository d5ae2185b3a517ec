// The transport state: sockets, ports, the packet buffer, the address filter
// and the compression plug-in. One record per process in static storage, zero
// at load; LibraryState does not hold it and tarn_Init does not touch it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/dynamic_library.h"
#include "platform/socket.h"
#include "platform/waker.h"
#include "transport/filter_entry.h"

namespace tarn {

inline constexpr uint32_t kBindFixed = 1;
inline constexpr uint32_t kBindDynamic = 2;

// The plug-in's window: its expansion may read this many bytes of the
// buffer it expands from (it is given no input length), and its compressed
// form is never longer.
inline constexpr uint32_t kExpansionWindow = 65536;
// What the plug-in writes into: a form no longer than the window, so that
// the peer can expand every form sent, and an expanded message.
inline constexpr uint32_t kCompressionBufferSize = kExpansionWindow;

// One whole filter table, sorted by base.
struct FilterBank {
  FilterEntry filterTable[kFilterTableSize];
  uint32_t filterCount;
};

// Entry points of the compression plug-in (cdecl, the compiler's default for
// free functions on both targets).
using CompressEntry = int32_t (*)(const uint8_t* input, uint32_t inputLength, uint8_t* output,
                                  uint32_t outputRoom);
using ExpandEntry = int32_t (*)(const uint8_t* input, uint8_t* output, uint32_t outputRoom);

struct TransportState {
  uint32_t bindMode;
  SocketHandle receiveSocket;
  SocketHandle sendSocket;
  uint16_t boundReceivePort;
  uint16_t destinationPort;
  // The local address both sockets bind, network byte order; kAnyAddress
  // unless the opening named one (TARN_BIND).
  uint32_t localAddress;
  uint8_t* packetBuffer;
  uint32_t packetBufferSize;
  // What the network thread waits on beside the receive socket, rung when
  // the application queues work for it; open exactly while the sockets are.
  Waker waker;
  // What the application waits on in tarn_WaitForMessage beside the
  // receive socket, rung when a network thread queues a message for it;
  // open exactly while the sockets are.
  Waker applicationWaker;
  // 1 while OpenEndpoints' start of the socket interface awaits its clean-up.
  uint32_t socketsStarted;

  // The address filter: a lookup reads the bank named by currentFilterBank;
  // a new table is written into the other bank once no lookup reads it, and
  // then published by switching the index (see filter.cpp).
  FilterBank filterBanks[2];
  std::atomic<uint32_t> currentFilterBank;
  std::atomic<uint32_t> filterReaders[2];

  // The compression plug-in, while loaded.
  LibraryHandle compressorModule;
  CompressEntry compressEntry;
  ExpandEntry expandEntry;
  uint32_t compressionAvailable;
  uint8_t compressionBuffer[kCompressionBufferSize];
  // While a session closes: the real-clock time at which every wait for
  // send room ends (never 0); 0 while nothing closes (see
  // transport/room_wait_limit.h).
  std::atomic<uint32_t> roomWaitDeadline;
};

extern TransportState transportState;

}  // namespace tarn
