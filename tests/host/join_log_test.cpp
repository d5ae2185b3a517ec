// The join log: one entry per player created for a remote client.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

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

}  // namespace
}  // namespace tarn::test
