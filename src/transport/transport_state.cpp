// Storage of the one transport state.
#include "transport/transport_state.h"

namespace tarn {

// Zero at load, apart from the sockets and the waker, which start as "none".
constinit TransportState transportState{
    .bindMode = 0,
    .receiveSocket = kNoSocket,
    .sendSocket = kNoSocket,
    .boundReceivePort = 0,
    .destinationPort = 0,
    .localAddress = 0,
    .packetBuffer = nullptr,
    .packetBufferSize = 0,
    .waker = {},
    .applicationWaker = {},
    .socketsStarted = 0,
    .filterBanks = {},
    .currentFilterBank = 0,
    .filterReaders = {},
    .compressorModule = nullptr,
    .compressEntry = nullptr,
    .expandEntry = nullptr,
    .compressionAvailable = 0,
    .compressionBuffer = {},
    .roomWaitDeadline = 0,
};

}  // namespace tarn
