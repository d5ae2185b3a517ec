// Writes the bindings' names and layouts from the C side's own lists: the
// version, the result codes, the notice types, the constants and the record
// layouts of tarn.h, and those of tarn/channels.h, so that no binding types a
// value of its own.
//   write_names python            the module bindings/python/tarn/_names.py
//   write_names csharp            the generated region of bindings/csharp/Tarn.cs
//   write_names python-channels   the module bindings/python/tarn/_channel_names.py
//   write_names csharp-channels   the generated region of bindings/csharp/TarnChannels.cs
//   write_names listed-channels   the channels.h names listed here, one a line
//                                 (check_names.cmake holds them against the header's)
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "api/result_codes.h"
#include "tarn/channels.h"
#include "tarn/tarn.h"

namespace {

struct Named {
  const char* name;
  uint32_t value;
};

#define TARN_NAMED(name) {#name, name},
const Named kResults[] = {TARN_RESULT_CODES(TARN_NAMED)};
const Named kNotices[] = {TARN_NOTICE_TYPES(TARN_NAMED)};
const Named kConstants[] = {
    TARN_NAMED(TARN_NO_PLAYER) TARN_NAMED(TARN_FIRST_PLAYER_ID) TARN_NAMED(TARN_SESSION_DESC_SIZE)
        TARN_NAMED(TARN_SESSION_PASSWORD_REQUIRED) TARN_NAMED(TARN_PLAYER_SERVER) TARN_NAMED(TARN_APP_DATA_SIZE)
            TARN_NAMED(TARN_PASSWORD_SIZE) TARN_NAMED(TARN_GUID_SIZE) TARN_NAMED(TARN_APP_DATA2_SIZE)
                TARN_NAMED(TARN_PLAYER_NAME_SIZE) TARN_NAMED(TARN_MAX_PAYLOAD) TARN_NAMED(TARN_WAIT_LONGEST_MS)};

// channels.h keeps its names as plain defines: each group listed here.
const Named kChannelResults[] = {
    TARN_NAMED(TARNCH_OK) TARN_NAMED(TARNCH_ERR_NOT_OPEN) TARN_NAMED(TARNCH_ERR_INVALID_PARAM)
        TARN_NAMED(TARNCH_ERR_TOO_LONG) TARN_NAMED(TARNCH_ERR_QUEUE_FULL) TARN_NAMED(TARNCH_ERR_NO_MESSAGE)
            TARN_NAMED(TARNCH_ERR_BUFFER_TOO_SMALL) TARN_NAMED(TARNCH_ERR_NO_SUCH_PEER)};
const Named kChannelRoles[] = {TARN_NAMED(TARNCH_ROLE_HOST) TARN_NAMED(TARNCH_ROLE_CLIENT)};
const Named kChannelKinds[] = {TARN_NAMED(TARNCH_UNRELIABLE) TARN_NAMED(TARNCH_UNRELIABLE_SEQUENCED)
                                   TARN_NAMED(TARNCH_RELIABLE) TARN_NAMED(TARNCH_RELIABLE_ORDERED)};
const Named kChannelReceived[] = {TARN_NAMED(TARNCH_RECEIVED_MESSAGE) TARN_NAMED(TARNCH_RECEIVED_PLAIN)
                                      TARN_NAMED(TARNCH_RECEIVED_NOTICE)};
const Named kChannelConstants[] = {
    TARN_NAMED(TARNCH_HOST_PEER) TARN_NAMED(TARNCH_CHANNELS) TARN_NAMED(TARNCH_MAX_MESSAGE)
        TARN_NAMED(TARNCH_MAX_RELIABLE_MESSAGE) TARN_NAMED(TARNCH_DEFAULT_PIECE_SIZE)
            TARN_NAMED(TARNCH_MIN_PIECE_SIZE) TARN_NAMED(TARNCH_MAX_PIECE_SIZE) TARN_NAMED(TARNCH_NOTHING_DUE)};
#undef TARN_NAMED

struct Field {
  const char* name;
  size_t offset;
  size_t size;
};

struct Layout {
  size_t size;
  std::vector<Field> fields;
};

#define TARN_FIELD(record, field) {#field, offsetof(record, field), sizeof(record::field)}

Layout SessionDescLayout() {
  return {sizeof(SessionDesc),
          {TARN_FIELD(SessionDesc, size), TARN_FIELD(SessionDesc, flags), TARN_FIELD(SessionDesc, maxPlayers),
           TARN_FIELD(SessionDesc, currentPlayers), TARN_FIELD(SessionDesc, appData),
           TARN_FIELD(SessionDesc, password), TARN_FIELD(SessionDesc, instanceGuid),
           TARN_FIELD(SessionDesc, applicationGuid), TARN_FIELD(SessionDesc, appData2)}};
}

Layout ChannelReceivedLayout() {
  return {sizeof(TarnchReceived),
          {TARN_FIELD(TarnchReceived, what), TARN_FIELD(TarnchReceived, peer), TARN_FIELD(TarnchReceived, channel),
           TARN_FIELD(TarnchReceived, kind), TARN_FIELD(TarnchReceived, size)}};
}

// The figures as this header lays them out; the library may append fields,
// which the bindings read by the record's size field.
Layout ChannelStatsLayout() {
  return {sizeof(TarnchStats),
          {TARN_FIELD(TarnchStats, size), TARN_FIELD(TarnchStats, srttMs), TARN_FIELD(TarnchStats, rttVarMs),
           TARN_FIELD(TarnchStats, rtoMs), TARN_FIELD(TarnchStats, lossPercent),
           TARN_FIELD(TarnchStats, messagesInFlight), TARN_FIELD(TarnchStats, bytesInFlight),
           TARN_FIELD(TarnchStats, resends), TARN_FIELD(TarnchStats, packetsSent),
           TARN_FIELD(TarnchStats, packetsReceived), TARN_FIELD(TarnchStats, messagesSent),
           TARN_FIELD(TarnchStats, messagesReceived), TARN_FIELD(TarnchStats, bytesSent),
           TARN_FIELD(TarnchStats, bytesReceived), TARN_FIELD(TarnchStats, dropped),
           TARN_FIELD(TarnchStats, unreliableDropped), TARN_FIELD(TarnchStats, congestionWindow)}};
}

// PlayerDesc as a process of the other pointer width lays it out: the
// pointer as an integer of that width, aligned to it. Checked below against
// the header's record at this build's width, so the two cannot part.
template <typename Pointer>
struct PlayerDescOfWidth {
  char name[TARN_PLAYER_NAME_SIZE];
  Pointer playerData;
  uint32_t playerDataSize;
};

template <typename Record>
Layout PlayerDescLayout() {
  return {sizeof(Record),
          {TARN_FIELD(Record, name), TARN_FIELD(Record, playerData), TARN_FIELD(Record, playerDataSize)}};
}
#undef TARN_FIELD

using NativePlayerDesc = PlayerDescOfWidth<uintptr_t>;
static_assert(sizeof(NativePlayerDesc) == sizeof(PlayerDesc));
static_assert(offsetof(NativePlayerDesc, playerData) == offsetof(PlayerDesc, playerData));
static_assert(offsetof(NativePlayerDesc, playerDataSize) == offsetof(PlayerDesc, playerDataSize));
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8);

Layout PlayerDescOfPointerSize(size_t pointerSize) {
  if (pointerSize == sizeof(void*)) return PlayerDescLayout<PlayerDesc>();
  return pointerSize == 4 ? PlayerDescLayout<PlayerDescOfWidth<uint32_t>>()
                          : PlayerDescLayout<PlayerDescOfWidth<uint64_t>>();
}

// "TARN_ERR_NO_SESSION" as "NoSession" for C#: without the prefix, or
// without the shorter one for a name that lacks it ("TARN_OK" as "Ok").
std::string PascalCase(const char* name, const char* prefix, const char* shorter = "TARN_") {
  const size_t skip =
      std::strncmp(name, prefix, std::strlen(prefix)) == 0 ? std::strlen(prefix) : std::strlen(shorter);
  std::string out;
  bool upper = true;
  for (const char* p = name + skip; *p != '\0'; ++p) {
    if (*p == '_') {
      upper = true;
      continue;
    }
    const auto c = static_cast<unsigned char>(*p);
    out += static_cast<char>(upper ? c : std::tolower(c));
    upper = false;
  }
  return out;
}

void PythonLayout(const char* indent, const Layout& layout) {
  std::printf("(%zu, (", layout.size);
  for (const Field& f : layout.fields) {
    std::printf("\n%s    (\"%s\", %zu, %zu),", indent, f.name, f.offset, f.size);
  }
  std::printf("\n%s))", indent);
}

// "TARN_ERR_NO_SESSION" as "ERR_NO_SESSION" for Python: without the prefix.
const char* WithoutPrefix(const char* name, const char* prefix) {
  const size_t length = std::strlen(prefix);
  return std::strncmp(name, prefix, length) == 0 ? name + length : name;
}

void PythonEnum(const char* name, const char* prefix, const char* what, const Named* begin, const Named* end,
                bool hex) {
  std::printf("\n\nclass %s(enum.IntEnum):\n    \"\"\"%s, without \"%s\".\"\"\"\n\n", name, what, prefix);
  for (const Named* n = begin; n != end; ++n) {
    std::printf(hex ? "    %s = 0x%04X\n" : "    %s = %u\n", WithoutPrefix(n->name, prefix), n->value);
  }
}

void WritePython() {
  std::printf(
      "# The library's names and layouts, written by bindings/names/write_names.cpp\n"
      "# from tarn.h and the library's lists. Do not edit: `cmake --build <build>\n"
      "# --target binding_names` writes it again, and the test\n"
      "# binding.NamesAreTheLibrarysOwn fails when it differs.\n\n"
      "import enum\n\n"
      "# What the package exports from here: written out, so that type checkers see it.\n"
      "__all__ = [\n    \"Result\",\n    \"Notice\",\n");
  for (const Named& n : kConstants) std::printf("    \"%s\",\n", WithoutPrefix(n.name, "TARN_"));
  std::printf("]\n\n");
  std::printf("VERSION = \"%s\"\n", TARN_VERSION_STRING);
  std::printf("VERSION_INFO = (%d, %d, %d)\n", TARN_VERSION_MAJOR, TARN_VERSION_MINOR, TARN_VERSION_PATCH);
  // The "TARN_OK" result keeps its "OK" once "TARN_" is gone.
  PythonEnum("Result", "TARN_", "The result codes of tarn.h", std::begin(kResults), std::end(kResults), false);
  PythonEnum("Notice", "TARN_MSG_", "The types of the notices that come with tag 0", std::begin(kNotices),
             std::end(kNotices), true);
  std::printf("\n\n# The constants of tarn.h, without \"TARN_\".\n");
  for (const Named& n : kConstants) std::printf("%s = %u\n", WithoutPrefix(n.name, "TARN_"), n.value);
  std::printf("\n# (size, ((field, offset, size), ...))\nSESSION_DESC = ");
  PythonLayout("", SessionDescLayout());
  std::printf("\n\n# By the width of a pointer in bytes.\nPLAYER_DESC = {\n");
  for (size_t width : {size_t{4}, size_t{8}}) {
    std::printf("    %zu: ", width);
    PythonLayout("    ", PlayerDescOfPointerSize(width));
    std::printf(",\n");
  }
  std::printf("}\n");
}

void CsharpEnum(const char* name, const char* prefix, const Named* begin, const Named* end,
                const char* shorter = "TARN_") {
  std::printf("    public enum %s : uint\n    {\n", name);
  for (const Named* n = begin; n != end; ++n) {
    std::printf("        %s = 0x%X,\n", PascalCase(n->name, prefix, shorter).c_str(), n->value);
  }
  std::printf("    }\n\n");
}

void WriteCsharp() {
  std::printf("    // Written by bindings/names/write_names.cpp from tarn.h; do not edit.\n");
  std::printf("    public static class TarnVersion\n    {\n");
  std::printf("        public const string String = \"%s\";\n", TARN_VERSION_STRING);
  std::printf("        public const int Major = %d, Minor = %d, Patch = %d;\n    }\n\n", TARN_VERSION_MAJOR,
              TARN_VERSION_MINOR, TARN_VERSION_PATCH);
  CsharpEnum("Result", "TARN_ERR_", std::begin(kResults), std::end(kResults));
  CsharpEnum("Notice", "TARN_MSG_", std::begin(kNotices), std::end(kNotices));
  std::printf("    public static class TarnConstants\n    {\n");
  for (const Named& n : kConstants) {
    std::printf("        public const uint %s = %u;\n", PascalCase(n.name, "TARN_").c_str(), n.value);
  }
  std::printf("        public const int SessionDescBytes = %zu;\n", SessionDescLayout().size);
  for (size_t width : {size_t{4}, size_t{8}}) {
    const Layout layout = PlayerDescOfPointerSize(width);
    std::printf("        public const int PlayerDescBytes%zu = %zu;\n", width * 8, layout.size);
    std::printf("        public const int PlayerDescDataSizeOffset%zu = %zu;\n", width * 8,
                layout.fields[2].offset);
  }
  std::printf("    }\n");
}

// The module bindings/python/tarn/_channel_names.py: channels.h's names
// without "TARNCH_" and its two records' layouts.
void WritePythonChannels() {
  std::printf(
      "# The names and layouts of tarn/channels.h, written by\n"
      "# bindings/names/write_names.cpp. Do not edit: `cmake --build <build>\n"
      "# --target binding_names` writes it again, and the test\n"
      "# binding.NamesAreTheLibrarysOwn fails when it differs.\n\n"
      "import enum\n\n"
      "# What tarn.channels exports from here: written out, so that type checkers see it.\n"
      "__all__ = [\n    \"Result\",\n    \"Role\",\n    \"Kind\",\n    \"Received\",\n");
  for (const Named& n : kChannelConstants) std::printf("    \"%s\",\n", WithoutPrefix(n.name, "TARNCH_"));
  std::printf("]\n");
  // "TARNCH_OK" keeps its "OK" once "TARNCH_" is gone.
  PythonEnum("Result", "TARNCH_", "The result codes of tarn/channels.h", std::begin(kChannelResults),
             std::end(kChannelResults), true);
  PythonEnum("Role", "TARNCH_ROLE_", "The roles of tarnch_Open", std::begin(kChannelRoles),
             std::end(kChannelRoles), false);
  PythonEnum("Kind", "TARNCH_", "The delivery kinds", std::begin(kChannelKinds), std::end(kChannelKinds), false);
  PythonEnum("Received", "TARNCH_RECEIVED_", "What tarnch_Receive gave", std::begin(kChannelReceived),
             std::end(kChannelReceived), false);
  std::printf("\n\n# The constants of tarn/channels.h, without \"TARNCH_\".\n");
  for (const Named& n : kChannelConstants) std::printf("%s = %u\n", WithoutPrefix(n.name, "TARNCH_"), n.value);
  std::printf("\n# (size, ((field, offset, size), ...))\nRECEIVED = ");
  PythonLayout("", ChannelReceivedLayout());
  std::printf("\n\n# The library writes its own size into the first field; fields past these\n"
              "# are a newer library's.\nSTATS = ");
  PythonLayout("", ChannelStatsLayout());
  std::printf("\n");
}

const Field& FieldNamed(const Layout& layout, const char* name) {
  for (const Field& f : layout.fields) {
    if (std::strcmp(f.name, name) == 0) return f;
  }
  std::fprintf(stderr, "write_names: no field %s\n", name);
  std::abort();
}

// The generated region of bindings/csharp/TarnChannels.cs.
void WriteCsharpChannels() {
  std::printf("    // Written by bindings/names/write_names.cpp from tarn/channels.h; do not edit.\n");
  CsharpEnum("ChannelResult", "TARNCH_ERR_", std::begin(kChannelResults), std::end(kChannelResults), "TARNCH_");
  CsharpEnum("ChannelRole", "TARNCH_ROLE_", std::begin(kChannelRoles), std::end(kChannelRoles));
  CsharpEnum("ChannelKind", "TARNCH_", std::begin(kChannelKinds), std::end(kChannelKinds));
  CsharpEnum("Received", "TARNCH_RECEIVED_", std::begin(kChannelReceived), std::end(kChannelReceived));
  std::printf("    public static class ChannelConstants\n    {\n");
  for (const Named& n : kChannelConstants) {
    std::printf("        public const uint %s = %u;\n", PascalCase(n.name, "TARNCH_").c_str(), n.value);
  }
  const Layout stats = ChannelStatsLayout();
  std::printf("        public const int ReceivedBytes = %zu;\n", ChannelReceivedLayout().size);
  std::printf("        public const int StatsBytes = %zu;\n", stats.size);
  std::printf("        public const int StatsLossPercentOffset = %zu;\n", FieldNamed(stats, "lossPercent").offset);
  std::printf("        public const int StatsDroppedOffset = %zu;\n", FieldNamed(stats, "dropped").offset);
  std::printf("        public const int StatsCongestionWindowOffset = %zu;\n",
              FieldNamed(stats, "congestionWindow").offset);
  std::printf("    }\n");
}

template <size_t N>
void PrintNames(const Named (&names)[N]) {
  for (const Named& n : names) std::printf("%s\n", n.name);
}

void WriteListedChannels() {
  PrintNames(kChannelResults);
  PrintNames(kChannelRoles);
  PrintNames(kChannelKinds);
  PrintNames(kChannelReceived);
  PrintNames(kChannelConstants);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string form = argc == 2 ? argv[1] : "";
  if (form == "python") {
    WritePython();
  } else if (form == "csharp") {
    WriteCsharp();
  } else if (form == "python-channels") {
    WritePythonChannels();
  } else if (form == "csharp-channels") {
    WriteCsharpChannels();
  } else if (form == "listed-channels") {
    WriteListedChannels();
  } else {
    std::fprintf(stderr, "usage: write_names python|csharp|python-channels|csharp-channels|listed-channels\n");
    return 1;
  }
  return 0;
}
