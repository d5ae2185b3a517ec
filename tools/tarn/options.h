// The tool's command line: positional words, `--name value` options and
// `--flag` switches, checked against what each command accepts.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarn::tool {

struct Options {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;

  bool Has(const std::string& name) const { return values.count(name) != 0 || flags.count(name) != 0; }
  std::string Get(const std::string& name, const std::string& fallback = "") const;
};

struct OptionNames {
  std::set<std::string> valued;    // take a value
  std::set<std::string> switches;  // take none
};

// Parses argv[first...]; false with a one-line reason for an unknown option
// or one without its value.
bool ParseOptions(int argc, char** argv, int first, const OptionNames& known, Options* out,
                  std::string* error);

// Numbers from the command line, refused when out of range.
bool ParsePort(const std::string& text, uint16_t* out);
bool ParseCount(const std::string& text, uint32_t minimum, uint32_t maximum, uint32_t* out);

}  // namespace tarn::tool
