// The join log: one entry per player created for a remote client.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "hosted_session.h"
#include "support/test_clock.h"

namespace tarn::test {
namespace {

class JoinLogTest : public HostedSessionTest {
 protected:
  void SetUp() override {
    HostedSessionTest::SetUp();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path = std::string("join_log_") + info->name() + ".txt";
    ASSERT_EQ(tarn_EnableLogFile(path.c_str(), 1), TARN_OK);
  }
  void TearDown() override {
    tarn_EnableLogFile(path.c_str(), 0);
    std::remove(path.c_str());
    HostedSessionTest::TearDown();
  }
  // Closes the log, which flushes it, and reads it whole.
  std::string ReadLog() {
    EXPECT_EQ(tarn_EnableLogFile(path.c_str(), 0), TARN_OK);
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    // A text-mode file on Windows ends its lines with CR LF.
    all = std::regex_replace(all, std::regex("\r\n"), "\n");
    return all;
  }
  std::string path;
};

const char* const kTime = R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d{2}:\d{2}:\d{2} \d{4})";

TEST_F(JoinLogTest, OneEntryPerRemotePlayerInTheExactFormat) {
  HostCaptured(6);
  PlayerDesc own = MakePlayerDesc("hostplayer");
  PlayerId id = 0;
  ASSERT_EQ(tarn_CreatePlayer(&id, &own, TARN_PLAYER_SERVER), TARN_OK);
  JoinWithPlayer(LoopbackAddress(7), "alice");
  Answer(CreateRequest("alice again"), LoopbackAddress(7));
  JoinWithPlayer(MakeAddress(10, 200, 3, 45), "%s%n %d");
  // A join without a player and a refused create are not logged.
  Answer(JoinRequest(), LoopbackAddress(8));
  Answer(CreateRequest("nobody"), LoopbackAddress(9));

  const std::string log = ReadLog();
  const std::regex expected(std::string("alice joined \\[127\\.0\\.0\\.7\\] - ") + kTime +
                            "\n \n" + "%s%n %d joined \\[10\\.200\\.3\\.45\\] - " + kTime +
                            "\n \n");
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

// A reader following the file, or a process killed next, sees each entry as
// soon as the host has made it, not once a block of them has filled.
TEST_F(JoinLogTest, AnEntryIsInTheFileAsSoonAsItIsWritten) {
  HostCaptured(4);
  JoinWithPlayer(LoopbackAddress(7), "early");
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("early joined [127.0.0.7] - "), std::string::npos) << text.str();
}

TEST_F(JoinLogTest, NameIsReadUpToItsFirstZeroByteAndNeverPastItsField) {
  HostCaptured(4);
  ASSERT_EQ(U16At(Answer(JoinRequest(), LoopbackAddress(7)), 4), kJoinAccepted);
  ASSERT_EQ(U16At(Answer(JoinRequest(), LoopbackAddress(8)), 4), kJoinAccepted);
  // A name field without a zero byte, followed by player data in the message.
  Bytes full = CreateRequest("", Bytes(8, 'Z'));
  std::memset(full.data() + 8, 'n', 128);
  ASSERT_EQ(U32At(Answer(full, LoopbackAddress(7)), 4), kRequestDone);
  Bytes cut = CreateRequest("short");
  cut[8 + 10] = 'X';  // after the name's zero byte
  ASSERT_EQ(U32At(Answer(cut, LoopbackAddress(8)), 4), kRequestDone);

  const std::string log = ReadLog();
  const std::regex expected(std::string(128, 'n') + " joined \\[127\\.0\\.0\\.7\\] - " + kTime +
                            "\n \nshort joined \\[127\\.0\\.0\\.8\\] - " + kTime + "\n \n");
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST_F(JoinLogTest, ControlBytesOfANameAreWrittenAsQuestionMarks) {
  HostCaptured(4);
  JoinWithPlayer(LoopbackAddress(7), "eve\nmallory joined [10.9.8.7] - \r\t\x7f!");
  const std::string log = ReadLog();
  const std::regex expected(std::string("eve\\?mallory joined \\[10\\.9\\.8\\.7\\] - \\?\\?\\?! "
                                        "joined \\[127\\.0\\.0\\.7\\] - ") +
                            kTime + "\n \n");
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST_F(JoinLogTest, C1ControlsAreWrittenAsQuestionMarksAsCharactersOrAsBytes) {
  HostCaptured(8);
  struct Case {
    const char* name;
    const char* written;
  };
  // A name that is valid UTF-8 loses its U+0080-U+009F (C2 80 - C2 9F), one
  // '?' each, and keeps every other character, whose continuation bytes may
  // lie in 0x80-0x9F; any other name loses its bytes 0x80-0x9F.
  const Case cases[] = {
      {"csi\xC2\x9B" "2Jcaf\xC3\xA9 \xE2\x82\xAC", "csi?2Jcaf\xC3\xA9 \xE2\x82\xAC"},
      {"\xC2\x80\xC2\x9F\xC2\xA0", "??\xC2\xA0"},
      {"raw\x9B" "2J\xE9t\xE9", "raw?2J\xE9t\xE9"},
      {"half\xC2\x9B\x80\xFF", "half\xC2??\xFF"},
  };
  uint8_t x = 50;
  for (const Case& c : cases) JoinWithPlayer(LoopbackAddress(x++), c.name);
  const std::string log = ReadLog();
  x = 50;
  for (const Case& c : cases) {
    const std::string line = std::string(c.written) + " joined [127.0.0." + std::to_string(x++) + "] - ";
    EXPECT_NE(log.find(line), std::string::npos) << c.written << "\n" << log;
  }
}

TEST_F(JoinLogTest, AnAddressGetsABurstThenOneEntryASecondAndIsToldWhatWasLeftOut) {
  HostCaptured(4);
  UseTestClock(10000);
  const uint32_t looping = LoopbackAddress(40);
  auto joinCreateLeave = [&](uint32_t times) {
    for (uint32_t i = 0; i < times; ++i) {
      JoinWithPlayer(looping, "loop");
      Answer(LeaveRequest(), looping);
    }
  };
  joinCreateLeave(8);
  gTestClockMs += 999;
  joinCreateLeave(1);
  gTestClockMs += 1;
  joinCreateLeave(1);
  // Another address has its own burst.
  JoinWithPlayer(LoopbackAddress(41), "other");
  UseRealClock();

  const std::string entry = std::string(" joined \\[127\\.0\\.0\\.4[01]\\] - ") + kTime + "\n \n";
  std::string expected;
  for (int i = 0; i < 5; ++i) expected += "loop" + entry;
  expected += "4 more entries for \\[127\\.0\\.0\\.40\\] were not written\n";
  expected += "loop" + entry + "other" + entry;
  const std::string log = ReadLog();
  EXPECT_TRUE(std::regex_match(log, std::regex(expected))) << log;
}

TEST_F(JoinLogTest, NothingIsWrittenWhileTheLogIsOff) {
  HostCaptured(4);
  ASSERT_EQ(tarn_EnableLogFile(path.c_str(), 0), TARN_OK);
  JoinWithPlayer(LoopbackAddress(7), "quiet");
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(in.peek(), std::ifstream::traits_type::eof());
}


// The log's lines read back: the entries written, in order, and the sum of
// the entries that the log says it left out.
struct LogLines {
  std::vector<std::string> names;
  uint32_t untold = 0;
  uint32_t lines = 0;
};

LogLines ParseLog(const std::string& log) {
  LogLines parsed;
  std::istringstream in(log);
  std::string line;
  const std::regex entry(std::string("(.*) joined \\[[0-9.]+\\] - ") + kTime);
  const std::regex more("([0-9]+) more entries (for \\[[0-9.]+\\] )?were not written");
  std::smatch m;
  while (std::getline(in, line)) {
    parsed.lines += 1;
    if (std::regex_match(line, m, entry)) {
      parsed.names.push_back(m[1]);
    } else if (std::regex_match(line, m, more)) {
      parsed.untold += static_cast<uint32_t>(std::stoul(m[1]));
    } else {
      EXPECT_EQ(line, " ");
    }
  }
  return parsed;
}

class JoinLogBudget : public JoinLogTest {
 protected:
  void SetUp() override {
    JoinLogTest::SetUp();
    UseTestClock(20000);
  }
  void TearDown() override {
    UseRealClock();
    JoinLogTest::TearDown();
  }
};

TEST_F(JoinLogBudget, AddressesTakingTurnsStayWithinTheSharedBudgetAndAreToldWhatWasLeftOut) {
  HostCaptured(4);
  // 300 addresses each join, create and leave five times a second for two
  // seconds: far more than any per-address table of a few hundred lifts.
  constexpr uint32_t kAddresses = 300;
  constexpr uint32_t kSeconds = 2;
  uint32_t tried = 0;
  for (uint32_t round = 0; round < kSeconds * 5; ++round) {
    gTestClockMs += 200;
    for (uint32_t i = 0; i < kAddresses; ++i) {
      const uint32_t address = CrowdAddress(6, i);
      JoinWithPlayer(address, "turn");
      Answer(LeaveRequest(), address);
      ++tried;
    }
  }
  TellUnwrittenJoinLogEntries();
  const LogLines log = ParseLog(ReadLog());
  // A burst of 200, then 20 a second, and one line a second at most on what
  // was left out, besides the lines told before an address's next entry.
  EXPECT_LE(log.names.size(), 200u + 20u * kSeconds + 1u);
  EXPECT_GE(log.names.size(), 200u);
  EXPECT_GT(log.untold, 0u);
  EXPECT_LE(log.untold, tried - log.names.size());
  EXPECT_LE(log.lines, 3 * log.names.size() + kSeconds + 2);
}

TEST_F(JoinLogBudget, ACrowdJoiningWithinOneSecondHasItsFirst200EntriesWritten) {
  constexpr uint32_t kCrowd = 250;
  HostCaptured(kCrowd + 1);
  for (uint32_t i = 0; i < kCrowd; ++i) {
    gTestClockMs += 1000 / kCrowd;
    JoinWithPlayer(CrowdAddress(7, i), ("c" + std::to_string(i)).c_str());
  }
  TellUnwrittenJoinLogEntries();
  const LogLines log = ParseLog(ReadLog());
  ASSERT_GE(log.names.size(), 200u);
  for (uint32_t i = 0; i < 200; ++i) EXPECT_EQ(log.names[i], "c" + std::to_string(i));
  // Every entry is written or counted.
  EXPECT_EQ(log.names.size() + log.untold, kCrowd);
}

}  // namespace
}  // namespace tarn::test
