// The queue logs: the line framing, the checks of the writers, and the stop
// that drains the three queues into their logs.
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>

#include "LogFixture.h"

namespace {

// Exercises the event, error and debug logs from both ends: by calling their writers directly and
// comparing return codes and file bytes, and by posting to the message queues and letting
// LogLoopPass or StopLogging write them out. Each test starts with a ready drive and initialized
// logging, and the fake clock stays at the fixture's time of day. The writer tests change the
// shared drive status, the event control and the file descriptors to provoke refusals. The queue
// tests call StartLogging first, which posts start lines of its own that the counts have to allow
// for.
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
  // With another drive status the writer could refuse, and the comparison below would say nothing
  // about framing.
  ASSERT_EQ(cvm().eFlashDriveStatus, DriveStatus::ds_ready);
  EXPECT_EQ(HandleEventLog("gn5log,Start gn5log,Version 1.43"), 0);
  const std::string text = LogText("events.csv");
  EXPECT_EQ(text, "V11,'0064,03/14/2024,09:05:07,gn5log,Start gn5log,Version 1.43\r\n");
  // The text has 32 characters and the framing 32, which is the 0064 in the line.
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
    // The field starts at 4, after V11 and its comma, and includes the apostrophe.
    EXPECT_EQ(lines.back().substr(4, 5), c.field) << c.textLength;
    // Lines() strips CR LF, hence the 2; the field + 1 skips the apostrophe so that the digits
    // parse as a number.
    EXPECT_EQ(lines.back().size() + 2, std::stoul(std::string(c.field + 1))) << c.textLength;
  }
}

// Several reasons to refuse can hold at once, and the code of the last check wins: with events off
// and no drive the result is kLogNoDrive, and a busy descriptor outranks a missing drive. Event
// control 1 stops the event writer only, and a drive in trouble is still written to.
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
  // 1980 characters pass the check on the text, but with 32 bytes of framing the line is 2012
  // bytes and is refused for its own length.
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
    // Only the status is changed; the drive stays mounted throughout.
    cvm().eFlashDriveStatus = c.drive;
    // All three descriptors are set, so a case need not say which log its writer uses.
    for (FileSpec* spec : {&EventFile, &ErrorLog, &DebugLog}) spec->eStatus = c.descriptor;
    EXPECT_EQ(c.writer(c.text), c.code) << c.name;
    // Put back so that the next case, or the rest of the fixture, does not find a busy log.
    for (FileSpec* spec : {&EventFile, &ErrorLog, &DebugLog}) spec->eStatus = FileStatus::available;
  }
}

// A posted text ends up as one line of the log whatever it holds: control
// characters of any sender become spaces, its own commas stay.
TEST_F(QueueLogsTest, ControlCharactersInAPostedTextCannotForgeALine) {
  struct Case {
    const char* name;
    int (*writer)(const char*);
    const char* log;
    std::string text;
    std::string written;
  };
  // Each control character becomes one space, so CR LF turns into two and the length of the text
  // does not change.
  const Case cases[] = {
      {"name set through the pages", HandleDebugLog, "debug.csv",
       "Web User,Set string name to 'Bank1\r\nV11,FAKE' for all strings",
       "Web User,Set string name to 'Bank1  V11,FAKE' for all strings"},
      {"line feed alone", HandleEventLog, "events.csv", "zelsnmp,Alarm\nV11,'0020,x", "zelsnmp,Alarm V11,'0020,x"},
      {"tab, escape, bell and delete", HandleErrorLog, "errors.csv", std::string("ERROR - a\tb\x1B[2Jc\ad\x7F"),
       "ERROR - a b [2Jc d "},
      {"bytes above 127 stay", HandleDebugLog, "debug.csv", "User,caf\xC3\xA9", "User,caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    // Two cases write to debug.csv, so the count is taken relative to what is there already.
    const size_t before = LogLines(c.log).size();
    ASSERT_EQ(c.writer(c.text.c_str()), 0) << c.name;
    const std::vector<std::string> lines = LogLines(c.log);
    ASSERT_EQ(lines.size(), before + 1) << c.name;
    // The text starts at 30: 10 characters of tag and length, 11 of date and 9 of time, commas
    // included.
    EXPECT_EQ(lines.back().substr(30), c.written) << c.name;
    EXPECT_EQ(std::stoul(lines.back().substr(5, 4)), lines.back().size() + 2) << c.name;
  }
}

// Every line reaches the medium before it counts as written: one fsync per
// line, and a failed one takes the line back out of the file.
struct CountingIo {
  static inline int syncs = 0;
  static inline int failSyncWith = 0;
  static int Fsync(int fd) {
    // Counted before the outcome is chosen, so a failed sync counts as well.
    ++syncs;
    if (failSyncWith == 0) return ::fsync(fd);
    // The caller gets what a real failing fsync gives: -1 with errno set.
    errno = failSyncWith;
    return -1;
  }
};

TEST_F(QueueLogsTest, EveryLineIsSyncedAndOneThatFailsToSyncIsTakenBack) {
  // Writing stays real and only the sync is replaced, so the line that fails has truly been
  // written to the file and has to be taken out again.
  static const LogFileIo io = {::write, CountingIo::Fsync};
  SetLogFileIo(&io);
  CountingIo::syncs = 0;
  CountingIo::failSyncWith = 0;
  ASSERT_EQ(HandleDebugLog("test,first"), 0);
  ASSERT_EQ(HandleEventLog("test,second"), 0);
  // One sync for each line, though the two went to different logs.
  EXPECT_EQ(CountingIo::syncs, 2);

  CountingIo::failSyncWith = EIO;
  EXPECT_EQ(HandleDebugLog("test,lost"), -1);
  EXPECT_EQ(CountingIo::syncs, 3);
  // Has to be cleared before the third line, which shows that the log can still be written after a
  // failure.
  CountingIo::failSyncWith = 0;
  EXPECT_NE(console_.output.find("ERROR - File Sync Failed!"), std::string::npos) << console_.output;
  const std::string text = LogText("debug.csv");
  EXPECT_EQ(text.find("test,lost"), std::string::npos) << text;
  EXPECT_EQ(HandleDebugLog("test,third"), 0);
  SetLogFileIo(nullptr);
  const std::vector<std::string> lines = LogLines("debug.csv");
  // The first and third lines; the second is in events.csv and the lost one left no partial line
  // behind.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].ends_with(",test,third")) << lines[1];
}

TEST_F(QueueLogsTest, ElevenDebugLinesTakeTwoPasses) {
  StartLogging();
  // Taken off the queue unwritten, so that the eleven lines below are the only ones waiting.
  DebugQueue();  // the start lines
  for (int i = 1; i <= 11; ++i) LogDebug(("test,line " + std::to_string(i)).c_str());
  const size_t before = LogLines("debug.csv").size();
  FakeLogClock::ms = 1001000;  // not on a ten-second tick
  LogLoopPass();
  // A pass writes at most ten debug lines; the eleventh waits for the next pass.
  EXPECT_EQ(LogLines("debug.csv").size(), before + 10);
  LogLoopPass();
  EXPECT_EQ(LogLines("debug.csv").size(), before + 11);
  EXPECT_NE(LogLines("debug.csv").back().find("test,line 11"), std::string::npos);
}

TEST_F(QueueLogsTest, StopDrainsEveryQueueBeforeRemovingIt) {
  StartLogging();
  FakeLogClock::ms = 1001000;
  // Clears the start lines first, so that what StopLogging finds is what is posted below.
  for (int i = 0; i < 5; ++i) LogLoopPass();  // the start lines are written
  // With the stop line that makes 31 debug lines, more than three passes of ten could write, so
  // the stop has to go on until the queue is empty.
  for (int i = 1; i <= 30; ++i) LogDebug(("test,debug " + std::to_string(i)).c_str());
  for (int i = 1; i <= 5; ++i) LogEvent(("test,event " + std::to_string(i)).c_str());
  for (int i = 1; i <= 5; ++i) LogError(("ERROR - test " + std::to_string(i)).c_str());
  LogDebug("User,Stop gn5stop");
  StopLogging();
  const std::vector<std::string> debug = LogLines("debug.csv");
  // The line posted last is also the last one written, which shows that nothing behind it was
  // dropped.
  EXPECT_NE(debug.back().find("User,Stop gn5stop"), std::string::npos);
  EXPECT_EQ(LogLines("events.csv").size(), 6u) << "the start line and five";
  EXPECT_EQ(LogLines("errors.csv").size(), 6u);
  // msgget without IPC_CREAT fails when no queue has the key.
  EXPECT_LT(msgget(kDebugQueueKey, 0), 0) << "the queue is removed";
  EXPECT_LT(msgget(kEventQueueKey, 0), 0);
  EXPECT_LT(msgget(kErrorQueueKey, 0), 0);
}

TEST_F(QueueLogsTest, LinesWaitWhileNoDriveIsThereAndAreDropped) {
  PullDrive();
  // The status in shared memory changes only when it is refreshed, so the pull alone would not be
  // noticed here.
  UpdateFlashDriveStatus();
  EXPECT_EQ(cvm().eFlashDriveStatus, DriveStatus::ds_notInstalled);
  // The writer returns its refusal at once. The pulled drive is off the fixture's list, so
  // TearDown has no log to check.
  EXPECT_EQ(HandleErrorLog("ERROR - lost"), kLogNoDrive);
}

}  // namespace
