// The queue logs: the line framing, the checks of the writers, and the stop
// that drains the three queues into their logs.
#include <sys/msg.h>

#include "LogFixture.h"

namespace {

class QueueLogsTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    if (IsSkipped()) return;
    AttachDrive();
    UpdateFlashDriveStatus();
    LoggingSystemInit();
  }
};

TEST_F(QueueLogsTest, EventLineIsFramedAsTheExampleShows) {
  ASSERT_EQ(cvm().eFlashDriveStatus, DriveStatus::ds_ready);
  EXPECT_EQ(HandleEventLog("gn5log,Start gn5log,Version 1.43"), 0);
  const std::string text = LogText("events.csv");
  EXPECT_EQ(text, "V11,'0064,03/14/2024,09:05:07,gn5log,Start gn5log,Version 1.43\r\n");
  EXPECT_EQ(text.size(), 64u);
}

TEST_F(QueueLogsTest, LengthFieldCountsEveryByteOfTheLine) {
  struct Case {
    size_t textLength;
    const char* field;
  };
  // The framing around the text takes 32 bytes: V11, 'LLLL, date, time, commas and CR LF.
  for (const Case& c : {Case{32, "'0064"}, Case{968, "'1000"}, Case{1, "'0033"}}) {
    ASSERT_EQ(HandleDebugLog(std::string(c.textLength, 'x').c_str()), 0);
    const std::vector<std::string> lines = LogLines("debug.csv");
    EXPECT_EQ(lines.back().substr(4, 5), c.field) << c.textLength;
    EXPECT_EQ(lines.back().size() + 2, std::stoul(std::string(c.field + 1))) << c.textLength;
  }
}

TEST_F(QueueLogsTest, WritersRefuseWithTheLastCodeThatApplies) {
  struct Case {
    const char* name;
    int (*writer)(const char*);
    const char* text;
    uint8_t eventControl;
    DriveStatus drive;
    FileStatus descriptor;
    int code;
  };
  const std::string tooLong(1981, 'x');
  const std::string longest(1980, 'x');
  const Case cases[] = {
      {"event, logging off", HandleEventLog, "a,b", 1, DriveStatus::ds_ready, FileStatus::available, kLogEventsOff},
      {"error, logging off", HandleErrorLog, "a,b", 1, DriveStatus::ds_ready, FileStatus::available, 0},
      {"debug, logging off", HandleDebugLog, "a,b", 1, DriveStatus::ds_ready, FileStatus::available, 0},
      {"no text", HandleDebugLog, nullptr, 2, DriveStatus::ds_ready, FileStatus::available, kLogNoText},
      {"1981 characters", HandleDebugLog, tooLong.c_str(), 2, DriveStatus::ds_ready, FileStatus::available,
       kLogTextTooLong},
      {"1980 characters", HandleDebugLog, longest.c_str(), 2, DriveStatus::ds_ready, FileStatus::available,
       kLogLineTooLong},
      {"drive in trouble", HandleDebugLog, "a", 2, DriveStatus::ds_trouble, FileStatus::available, 0},
      {"drive full", HandleDebugLog, "a", 2, DriveStatus::ds_full, FileStatus::available, kLogNoDrive},
      {"no drive, event off", HandleEventLog, "a", 1, DriveStatus::ds_notInstalled, FileStatus::available, kLogNoDrive},
      {"busy beats no drive", HandleDebugLog, "a", 2, DriveStatus::ds_notInstalled, FileStatus::loading, kLogBusy},
      {"creating is free", HandleDebugLog, "a", 2, DriveStatus::ds_ready, FileStatus::creating, 0},
  };
  for (const Case& c : cases) {
    site().vtlBatEventLoggingControl = c.eventControl;
    cvm().eFlashDriveStatus = c.drive;
    for (FileSpec* spec : {&EventFile, &ErrorLog, &DebugLog}) spec->eStatus = c.descriptor;
    EXPECT_EQ(c.writer(c.text), c.code) << c.name;
    for (FileSpec* spec : {&EventFile, &ErrorLog, &DebugLog}) spec->eStatus = FileStatus::available;
  }
}

TEST_F(QueueLogsTest, ElevenDebugLinesTakeTwoPasses) {
  StartLogging();
  DebugQueue();  // the start lines
  for (int i = 1; i <= 11; ++i) LogDebug(("test,line " + std::to_string(i)).c_str());
  const size_t before = LogLines("debug.csv").size();
  FakeLogClock::ms = 1001000;  // not on a ten-second tick
  LogLoopPass();
  EXPECT_EQ(LogLines("debug.csv").size(), before + 10);
  LogLoopPass();
  EXPECT_EQ(LogLines("debug.csv").size(), before + 11);
  EXPECT_NE(LogLines("debug.csv").back().find("test,line 11"), std::string::npos);
}

TEST_F(QueueLogsTest, StopDrainsEveryQueueBeforeRemovingIt) {
  StartLogging();
  FakeLogClock::ms = 1001000;
  for (int i = 0; i < 5; ++i) LogLoopPass();  // the start lines are written
  for (int i = 1; i <= 30; ++i) LogDebug(("test,debug " + std::to_string(i)).c_str());
  for (int i = 1; i <= 5; ++i) LogEvent(("test,event " + std::to_string(i)).c_str());
  for (int i = 1; i <= 5; ++i) LogError(("ERROR - test " + std::to_string(i)).c_str());
  LogDebug("User,Stop gn5stop");
  StopLogging();
  const std::vector<std::string> debug = LogLines("debug.csv");
  EXPECT_NE(debug.back().find("User,Stop gn5stop"), std::string::npos);
  EXPECT_EQ(LogLines("events.csv").size(), 6u) << "the start line and five";
  EXPECT_EQ(LogLines("errors.csv").size(), 6u);
  EXPECT_LT(msgget(kDebugQueueKey, 0), 0) << "the queue is removed";
  EXPECT_LT(msgget(kEventQueueKey, 0), 0);
  EXPECT_LT(msgget(kErrorQueueKey, 0), 0);
}

TEST_F(QueueLogsTest, LinesWaitWhileNoDriveIsThereAndAreDropped) {
  PullDrive();
  UpdateFlashDriveStatus();
  EXPECT_EQ(cvm().eFlashDriveStatus, DriveStatus::ds_notInstalled);
  EXPECT_EQ(HandleErrorLog("ERROR - lost"), kLogNoDrive);
}

}  // namespace
