// Command-line parsing of the tool, over getopt_long (glibc and MinGW-w64).
#include "options.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>

#include "guid_text.h"
#include "results.h"

namespace tarn::tool {

// Turns a command's words into checked values in two stages. ParseCommandLine builds a getopt_long
// table from the CommandSpec and sorts the words into values, flags and positional, all still
// text; the option checks then convert one named value each and test its range or form.
// ReadCommandLine wraps the first stage and prints its error or the help. getopt keeps its
// position in globals, so two threads must not parse at the same time.
const OptionSpec kPortOption{"port", "P", "the UDP port this process receives on (3874)"};
const OptionSpec kSendPortOption{"send-port", "P", "the port it sends to, the peer's receive port (3874)"};
const OptionSpec kAppOption{"app", "GUID", "the application, 32 hexadecimal digits (the tool's own)"};

std::string Options::Get(const std::string& name, const std::string& fallback) const {
  const auto it = values.find(name);
  return it == values.end() ? fallback : it->second;
}

bool ParseCommandLine(int argc, char** argv, const CommandSpec& command, Options* out, std::string* error) {
  std::vector<option> table;
  for (const OptionSpec& known : command.options) {
    // Each long option makes getopt_long return 0, so index alone tells which one was read; the
    // table must keep the order of command.options.
    table.push_back({known.name, known.value != nullptr ? required_argument : no_argument, nullptr, 0});
  }
  // Help sits just after the command's own options: with the six of `tarn list`, indexes 0 to 5
  // are options and 6 is help. The all-null entry ends the table.
  const int kHelp = static_cast<int>(table.size());
  table.push_back({"help", no_argument, nullptr, 0});
  table.push_back({nullptr, 0, nullptr, 0});
  // getopt reads from argv[optind]; argv[1], the command, stands in for the
  // program's name. ':' first: a missing value is told apart from an
  // unknown option, and getopt prints nothing of its own.
  opterr = 0;
  optind = 1;
  const int count = argc - 1;
  char** words = argv + 1;
  const std::string where = std::string(command.name) + ": ";
  for (;;) {
    int index = -1;
    const int c = getopt_long(count, words, ":h", table.data(), &index);
    if (c == -1) break;
    if (c == 'h' || index == kHelp) {
      // Parsing goes on, so a wrong option later in the line is still reported, in place of the
      // help.
      out->help = true;
      continue;
    }
    if (c == ':' || c == '?') {
      // optind has moved past the word that failed.
      const std::string word = optind > 0 && optind <= count ? words[optind - 1] : "";
      // `--echo=yes` is cut to `--echo` to match the declared names; without '=' find gives npos
      // and the whole word is kept.
      const std::string name = word.substr(0, word.find('='));
      if (c == ':') {
        for (const OptionSpec& known : command.options) {
          if (name == std::string("--") + known.name) {
            *error = where + "option " + name + " needs a value " + known.value;
            return false;
          }
        }
      }
      if (c == '?' && word.find('=') != std::string::npos) {
        for (const OptionSpec& known : command.options) {
          if (name == std::string("--") + known.name) {
            *error = where + "option " + name + " takes no value";
            return false;
          }
        }
      }
      *error = where + "unknown option " + (name.empty() ? "-" + std::string(1, static_cast<char>(optopt)) : name) +
               " (see tarn " + command.name + " --help)";
      return false;
    }
    const OptionSpec& known = command.options[static_cast<size_t>(index)];
    if (known.value != nullptr) {
      // A repeated option keeps its last value.
      out->values[known.name] = optarg;
    } else {
      out->flags.insert(known.name);
    }
  }
  // By default getopt_long moves operands behind the options as it goes, so in `tarn list HOST
  // --seconds 5` HOST is found here, and argv itself has been reordered.
  for (int i = optind; i < count; ++i) out->positional.push_back(words[i]);
  return true;
}

std::string CommandHelp(const CommandSpec& command) {
  std::string text = std::string("usage: tarn ") + command.name + " " + command.synopsis + "\n\n" + command.summary +
                     "\n\noptions (--opt VALUE or --opt=VALUE):\n";
  for (const OptionSpec& known : command.options) {
    std::string left = std::string("  --") + known.name + (known.value != nullptr ? std::string(" ") + known.value : "");
    // Short entries are padded to 24 columns so that the help texts line up; a longer one stays
    // whole and pushes its help to the right.
    if (left.size() < 24) left.resize(24, ' ');
    text += left + " " + known.help + "\n";
  }
  text += "  --help, -h             this text\n";
  return text;
}

bool ReadCommandLine(int argc, char** argv, const CommandSpec& command, Options* out, int* exitCode) {
  std::string error;
  if (!ParseCommandLine(argc, argv, command, out, &error)) {
    ReportError(error);
    *exitCode = kExitUsage;
    return false;
  }
  if (out->help) {
    std::fputs(CommandHelp(command).c_str(), stdout);
    *exitCode = kExitOk;
    return false;
  }
  return true;
}

namespace {

bool ParseNumber(const std::string& text, uint32_t minimum, uint32_t maximum, uint32_t* out) {
  // strtoull would accept a sign or leading spaces, so only digits pass. Ten digits are enough for
  // 4294967295, the largest uint32_t, and cannot overflow unsigned long long: 9999999999 is
  // parsed, then fails the maximum.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 10) {
    return false;
  }
  const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (v < minimum || v > maximum) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

bool PortOption(const Options& o, const char* name, uint16_t* value, std::string* error) {
  if (!o.Has(name)) return true;
  // Parsed at 32 bits; the limit of 65535 makes the narrowing cast below lossless.
  uint32_t v = 0;
  if (!ParseNumber(o.Get(name), 1, 65535, &v)) {
    *error = std::string("--") + name + ": a port is a number from 1 to 65535, not " + Quoted(o.Get(name));
    return false;
  }
  *value = static_cast<uint16_t>(v);
  return true;
}

bool CountOption(const Options& o, const char* name, uint32_t minimum, uint32_t maximum, uint32_t* value,
                 std::string* error) {
  if (!o.Has(name)) return true;
  // ParseNumber writes only on success, so a rejected number leaves the caller's default in place.
  if (!ParseNumber(o.Get(name), minimum, maximum, value)) {
    *error = std::string("--") + name + " is a number from " + std::to_string(minimum) + " to " +
             std::to_string(maximum) + ", not " + Quoted(o.Get(name));
    return false;
  }
  return true;
}

bool GuidOption(const Options& o, const char* name, uint8_t value[16], std::string* error) {
  if (!o.Has(name)) return true;
  if (!ParseGuid(o.Get(name), value)) {
    *error = std::string("--") + name + " is 32 hexadecimal digits (as tarn list prints them), not " +
             Quoted(o.Get(name));
    return false;
  }
  return true;
}

bool TextOption(const Options& o, const char* name, size_t maxLength, std::string* value, std::string* error) {
  if (!o.Has(name)) return true;
  const std::string text = o.Get(name);
  if (text.size() > maxLength) {
    *error = std::string("--") + name + " has at most " + std::to_string(maxLength) + " bytes, not " +
             std::to_string(text.size());
    return false;
  }
  *value = text;
  return true;
}

}  // namespace tarn::tool
