// The endpoints of a command, opened through the public interface.
#include "endpoints.h"

#include <cstdio>

#include "results.h"
#include "tarn/tarn.h"
#include "transport/filter_file.h"

namespace tarn::tool {

namespace {

std::string Count(uint32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Says on standard error how many ranges the filter file gave and how many
// lines it skipped, and why, as the library read it. False for a file with
// lines but no range at all: that is no filter anyone meant.
bool ReportFilterFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return true;  // the library has read it; nothing more to say
  FilterEntry entries[kFilterTableSize];
  uint32_t merged = 0;
  const FilterFileReport report = ReadFilterStream(file, entries, &merged);
  std::fclose(file);
  std::string skipped = Count(report.Skipped(), "line", "lines") + " skipped:";
  const char* comma = "";
  const auto reason = [&](uint32_t n, const char* why) {
    if (n == 0) return;
    skipped += comma + (" " + std::to_string(n)) + " " + why;
    comma = ",";
  };
  reason(report.bareAddresses, "an address without /n right after it (a.b.c.d/1 is one address)");
  reason(report.outOfRange, "with a number out of range (a, b, c, d 0 to 255, n 1 to 256)");
  reason(report.noEntry, "not of the form a.b.c.d/n");
  if (report.entries == 0 && report.Skipped() != 0) {
    ReportError("the filter file " + path + " holds no range (lines a.b.c.d/n: n addresses from a.b.c.d); " +
                skipped);
    return false;
  }
  std::string line = "filter " + path + ": " + Count(report.entries, "range", "ranges") + " loaded";
  if (report.Skipped() != 0) line += "; " + skipped;
  if (report.full) line += "; the table holds " + std::to_string(kFilterTableSize) + " ranges, the rest is not read";
  ReportError(line);
  return true;
}

}  // namespace

const OptionSpec kDynamicPortsOption{"dynamic-ports", nullptr,
                                     "when --port is taken, receive on port + 4096, + 8192, ..."};
const OptionSpec kFilterOption{"filter", "FILE", "drop datagrams from the ranges of FILE (lines a.b.c.d/n: n addresses from a.b.c.d)"};

bool ReadEndpointOptions(const Options& o, EndpointSettings* s, std::string* error) {
  s->dynamicPorts = o.Has("dynamic-ports");
  s->filterFile = o.Get("filter");
  // An absent --filter also leaves filterFile empty, which means no filter, so only Has can tell
  // an empty argument apart and refuse it.
  if (o.Has("filter") && s->filterFile.empty()) {
    *error = "--filter names a file of address ranges, not an empty text";
    return false;
  }
  return PortOption(o, "port", &s->port, error) && PortOption(o, "send-port", &s->sendPort, error);
}

uint16_t BoundPort(const EndpointSettings& s) {
  // Starting from s.port makes the requested port the answer if the call writes nothing.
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
      ReportFailure("cannot read the filter file " + s.filterFile + ", which must be a readable regular file", r);
      tarn_Close();
      return kExitLibrary;
    }
    if (!ReportFilterFile(s.filterFile)) {
      tarn_Close();
      return kExitUsage;
    }
  }
  if (const uint16_t bound = BoundPort(s); bound != s.port) {
    ReportError("port " + std::to_string(s.port) + " is taken: receiving on port " + std::to_string(bound) +
                " (--dynamic-ports); peers must send to it");
  }
  return 0;
}

}  // namespace tarn::tool
