// The one list of result names covers every result code of the public
// header, each under its own name, and nothing else; the list of notice
// types covers every notice.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "api/result_codes.h"

namespace tarn::test {
namespace {

// Reads the public header as text, extracts its macro names with regular expressions and compares
// them as sets with the names that the TARN_RESULT_CODES and TARN_NOTICE_TYPES lists expand to.
// Equal sets mean that no name is missing on either side. ResultName is checked in both
// directions, with the header's numbers and with numbers that belong to no code.
std::string PublicHeader() {
  std::ifstream header(TARN_PUBLIC_HEADER);
  EXPECT_TRUE(header.good()) << TARN_PUBLIC_HEADER;
  std::stringstream text;
  text << header.rdbuf();
  return text.str();
}

TEST(ResultCodes, EveryCodeOfThePublicHeaderHasItsOwnName) {
  const std::string all = PublicHeader();
  // Group 1 is the name and group 2 the decimal value, which must end in u to match.
  const std::regex define(R"(#define\s+(TARN_(?:OK|ERR_[A-Z_]+))\s+(\d+)u)");
  std::set<std::string> defined;
  for (auto it = std::sregex_iterator(all.begin(), all.end(), define); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1];
    const auto value = static_cast<uint32_t>(std::stoul((*it)[2]));
    const char* listed = ResultName(value);
    ASSERT_NE(listed, nullptr) << name;
    EXPECT_EQ(std::string(listed), name);
    defined.insert(name);
  }
  // The fixed count keeps a pattern that matches too little from passing unnoticed.
  EXPECT_EQ(defined.size(), 22u);
  std::set<std::string> listed;
// The # operator takes the argument unexpanded, so the set receives the text TARN_OK and not its
// number.
#define TARN_LISTED(name) listed.insert(#name);
  TARN_RESULT_CODES(TARN_LISTED)
#undef TARN_LISTED
  EXPECT_EQ(listed, defined);
}

TEST(ResultCodes, TheNoticeListHoldsEveryNoticeOfThePublicHeader) {
  const std::string all = PublicHeader();
  const std::regex define(R"(#define\s+(TARN_MSG_[A-Z_]+)\s+0x)");
  std::set<std::string> defined;
  for (auto it = std::sregex_iterator(all.begin(), all.end(), define); it != std::sregex_iterator(); ++it) {
    defined.insert((*it)[1]);
  }
  std::set<std::string> listed;
#define TARN_LISTED(name) listed.insert(#name);
  TARN_NOTICE_TYPES(TARN_LISTED)
#undef TARN_LISTED
  EXPECT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed, defined);
}

TEST(ResultCodes, NumbersThatAreNoResultHaveNoName) {
  for (uint32_t code : {16u, 31u, 100u, 102u, 257u, 1024u, 0xFFFFFFFFu}) {
    EXPECT_EQ(ResultName(code), nullptr) << code;
  }
}

}  // namespace
}  // namespace tarn::test
