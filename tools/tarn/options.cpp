// Command-line parsing of the tool.
#include "options.h"

#include <cstdlib>

namespace tarn::tool {

std::string Options::Get(const std::string& name, const std::string& fallback) const {
  const auto it = values.find(name);
  return it == values.end() ? fallback : it->second;
}

bool ParseOptions(int argc, char** argv, int first, const OptionNames& known, Options* out,
                  std::string* error) {
  for (int i = first; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
      out->positional.push_back(word);
      continue;
    }
    const std::string name = word.substr(2);
    if (known.switches.count(name) != 0) {
      out->flags.insert(name);
    } else if (known.valued.count(name) != 0) {
      if (i + 1 >= argc) {
        *error = "option " + word + " needs a value";
        return false;
      }
      out->values[name] = argv[++i];
    } else {
      *error = "unknown option " + word;
      return false;
    }
  }
  return true;
}

bool ParseCount(const std::string& text, uint32_t minimum, uint32_t maximum, uint32_t* out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 10) {
    return false;
  }
  const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (v < minimum || v > maximum) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

bool ParsePort(const std::string& text, uint16_t* out) {
  uint32_t v = 0;
  if (!ParseCount(text, 1, 65535, &v)) return false;
  *out = static_cast<uint16_t>(v);
  return true;
}

}  // namespace tarn::tool
