// Opening the library's endpoints as a command's options ask: the ports,
// dynamic port mode and an address filter file, shared by every command that
// talks to a peer.
#pragma once

#include <cstdint>
#include <string>

#include "commands.h"
#include "options.h"

namespace tarn::tool {

struct EndpointSettings {
  uint16_t port = kDefaultPort;      // the receive port
  uint16_t sendPort = kDefaultPort;  // the peer's receive port
  bool dynamicPorts = false;
  std::string filterFile;  // empty: no filter
};

// The options behind EndpointSettings, for a command's option list.
extern const OptionSpec kDynamicPortsOption;
extern const OptionSpec kFilterOption;

// Reads --port, --send-port, --dynamic-ports and --filter (those the command
// declares); false with the error line.
bool ReadEndpointOptions(const Options& o, EndpointSettings* s, std::string* error);

// tarn_Init, the ports and modes, tarn_InitTCPIP(server) (nullptr for a
// host) and the filter file. Returns 0, or the exit code after saying why
// not; the library is closed again then. A dynamic opening that bound
// another port than asked says so on standard error.
int OpenEndpoints(const char* server, const EndpointSettings& s);

// The port the endpoints receive on: after a dynamic opening, the one bound.
uint16_t BoundPort(const EndpointSettings& s);

}  // namespace tarn::tool
