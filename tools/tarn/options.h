// The tool's command line: each command declares its options once (name, the
// form of the value, a line of help); getopt_long parses `--opt value` and
// `--opt=value`, and the checks below turn values into numbers and fields,
// each error naming the option and the form it expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "results.h"

namespace tarn::tool {

struct OptionSpec {
  const char* name;   // without the leading "--"
  const char* value;  // the value's form as help shows it ("P", "TEXT"); nullptr for a switch
  const char* help;
};

struct CommandSpec {
  const char* name;      // "host"
  const char* synopsis;  // what follows "tarn host" in the usage line
  const char* summary;   // what the command does, a few lines
  std::vector<OptionSpec> options;
};

struct Options {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
  bool help = false;

  bool Has(const std::string& name) const { return values.count(name) != 0 || flags.count(name) != 0; }
  std::string Get(const std::string& name, const std::string& fallback = "") const;
};

// Parses argv[2...] (argv[1] is the command) against the command's options
// and --help; false with a one-line reason that names the option.
bool ParseCommandLine(int argc, char** argv, const CommandSpec& command, Options* out, std::string* error);

// The command's usage and options, for `tarn COMMAND --help`.
std::string CommandHelp(const CommandSpec& command);

// ParseCommandLine for a command's entry: false when the command is done
// already, *exitCode then 0 after printing the help or 1 after the error.
bool ReadCommandLine(int argc, char** argv, const CommandSpec& command, Options* out, int* exitCode);

// A command's entry in one step: ReadCommandLine, then the command's own
// ReadSettings(const Options&, Settings*, std::string*), which turns the
// options into its settings. False when the command is done already:
// *exitCode as ReadCommandLine sets it, or 1 after the settings' error line.
template <typename Settings>
bool ReadCommand(int argc, char** argv, const CommandSpec& command, Settings* settings, int* exitCode) {
  Options o;
  if (!ReadCommandLine(argc, argv, command, &o, exitCode)) return false;
  std::string error;
  if (!ReadSettings(o, settings, &error)) {
    ReportError(error);
    *exitCode = kExitUsage;
    return false;
  }
  return true;
}

// The checks of option values. Each leaves *value alone when the option is
// absent and returns false, with *error naming the option and the form it
// expects, when the value is given but wrong.
bool PortOption(const Options& o, const char* name, uint16_t* value, std::string* error);
bool CountOption(const Options& o, const char* name, uint32_t minimum, uint32_t maximum, uint32_t* value,
                 std::string* error);
bool GuidOption(const Options& o, const char* name, uint8_t value[16], std::string* error);
// Text of at most maxLength bytes (a field's width less its ending zero byte).
bool TextOption(const Options& o, const char* name, size_t maxLength, std::string* value, std::string* error);

// The options that every command talking to a host shares.
extern const OptionSpec kPortOption;
extern const OptionSpec kSendPortOption;
extern const OptionSpec kAppOption;

}  // namespace tarn::tool
