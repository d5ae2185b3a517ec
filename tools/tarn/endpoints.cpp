// The endpoints of a command, opened through the public interface.
#include "endpoints.h"

#include "results.h"
#include "tarn/tarn.h"

namespace tarn::tool {

const OptionSpec kDynamicPortsOption{"dynamic-ports", nullptr,
                                     "when --port is taken, receive on port + 4096, + 8192, ..."};
const OptionSpec kFilterOption{"filter", "FILE", "drop datagrams from the ranges of FILE (lines a.b.c.d/n)"};

bool ReadEndpointOptions(const Options& o, EndpointSettings* s, std::string* error) {
  s->dynamicPorts = o.Has("dynamic-ports");
  s->filterFile = o.Get("filter");
  if (o.Has("filter") && s->filterFile.empty()) {
    *error = "--filter names a file of address ranges, not an empty text";
    return false;
  }
  return PortOption(o, "port", &s->port, error) && PortOption(o, "send-port", &s->sendPort, error);
}

uint16_t BoundPort(const EndpointSettings& s) {
  uint32_t bound = s.port;
  tarn_GetRecvPort(&bound);
  return static_cast<uint16_t>(bound);
}

int OpenEndpoints(const char* server, const EndpointSettings& s) {
  tarn_Init();
  tarn_SetPorts(s.port, s.sendPort);
  tarn_SetDynamicPortUsage(s.dynamicPorts ? 1 : 0);
  // The endpoints first, then the host address, so that a refusal of the
  // address is told apart from a port that cannot be opened.
  if (const uint32_t r = tarn_InitTCPIP(nullptr)) {
    ReportOpenFailure(s.port, r);
    tarn_Close();
    return kExitLibrary;
  }
  if (server != nullptr && tarn_InitTCPIP(server) != TARN_OK) {
    ReportError(std::string("the address ") + server +
                " is no IPv4 address (four numbers 0 to 255 joined by dots) and no host name");
    tarn_Close();
    return kExitUnresolved;
  }
  // The opening empties the filter, so the file is read after it.
  if (!s.filterFile.empty()) {
    if (const uint32_t r = tarn_LoadIPFilterFile(s.filterFile.c_str())) {
      ReportFailure("cannot read the filter file " + s.filterFile, r);
      tarn_Close();
      return kExitLibrary;
    }
  }
  if (const uint16_t bound = BoundPort(s); bound != s.port) {
    ReportError("port " + std::to_string(s.port) + " is taken: receiving on port " + std::to_string(bound) +
                " (--dynamic-ports); peers must send to it");
  }
  return 0;
}

}  // namespace tarn::tool
