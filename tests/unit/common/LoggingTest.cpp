/*
 * Checks the log functions from outside: what they put into three System V message queues, what
 * they print to the console and what they return. The queue tests share the LogQueues fixture,
 * which removes the queues around each test; a test that needs them calls CreateQueues first and
 * then reads messages back raw with TakeRaw. The table kLogFunctions runs one test body over
 * LogEvent, LogError and LogDebug. The tests after these need no queue: they cover the debug gate,
 * whose state lives in globals that ResetGate puts back, and the hex, bus exchange and OID
 * displays, whose console text is compared.
 */
#include "ConsoleCapture.h"
#include "Logging.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BusMessage.h"
#include "CommonMemory.h"
#include "IndexTable.h"
#include "SharedMemory.h"
#include "TenfoldReport.h"

namespace {

// RemoveLogQueues and the tests that look for a message in the wrong queue both walk this list, so
// a queue missing here would be neither removed nor checked.
constexpr int kAllQueueKeys[] = {kEventQueueKey, kErrorQueueKey, kDebugQueueKey};

struct RawMessage {
  // The count msgrcv gave, which covers the text bytes and leaves out the type.
  ssize_t size;
  long type;
  std::string area;  // every byte received, filler included
};

// Takes one message as it sits in the queue, with room for far more than
// the log functions send.
std::optional<RawMessage> TakeRaw(int key) {
  // Without IPC_CREAT msgget only looks the key up. A missing queue and an empty one therefore
  // both come back as nullopt, and a caller that must tell them apart has to check the queue
  // itself.
  const int id = msgget(key, 0);
  if (id < 0) return std::nullopt;
  // msgrcv wants a long for the type followed directly by the text. With 4096 bytes of room, a
  // message larger than expected shows up in size instead of failing to be received.
  struct {
    long mtype;
    char mtext[4096];
  } buffer{};
  // The length counts mtext alone, without the leading long. Type 0 takes the oldest message
  // whatever its type, and IPC_NOWAIT makes an empty queue fail at once where the test would
  // otherwise hang.
  const ssize_t n = msgrcv(id, &buffer, sizeof buffer.mtext, 0, IPC_NOWAIT);
  if (n < 0) return std::nullopt;
  // Building the string from pointer and length keeps the zero bytes that AreaIsZeroAfterText
  // looks at; the pointer alone would stop at the first of them.
  return RawMessage{n, buffer.mtype, std::string(buffer.mtext, static_cast<size_t>(n))};
}

// Going through c_str() cuts at the first zero. A text that fills the whole area still ends,
// because std::string keeps its own terminator.
std::string TextOf(const RawMessage& m) { return std::string(m.area.c_str()); }

// Starts where the text stops: for the 25 characters of "System,Controller Started" in a 220-byte
// area it checks bytes 25 to 219. Leftover stack or heap content behind the text would be found
// here.
bool AreaIsZeroAfterText(const RawMessage& m) {
  for (size_t i = TextOf(m).size(); i < m.area.size(); ++i) {
    if (m.area[i] != '\0') return false;
  }
  return true;
}

void RemoveLogQueues() {
  for (int key : kAllQueueKeys) {
    const int id = msgget(key, 0);
    // IPC_RMID destroys the queue at once together with its messages, so nothing unread reaches
    // the next test. A negative id means there is no such queue and nothing to remove.
    if (id >= 0) msgctl(id, IPC_RMID, nullptr);
  }
}

// The queues have fixed keys: these tests only run inside a private IPC
// namespace, as ctest runs them, so that no real controller's queues are hit.
class LogQueues : public testing::Test {
 protected:
  void SetUp() override {
    const char* inNamespaces = std::getenv("GN5_IN_NAMESPACES");
    // The null check has to come first, since a std::string cannot be built from a null pointer. A
    // value other than exactly "1" skips the test as well.
    if (inNamespaces == nullptr || std::string(inNamespaces) != "1") {
      GTEST_SKIP() << "needs a private IPC namespace (run through platform/in-namespaces)";
    }
    RemoveLogQueues();
    // Failed posts are counted for the life of the process. Without this, failures from an earlier
    // test would shift which failure is printed, and FullQueueAnswersMinusOneAtOnce, which expects
    // the text of a first failure, would depend on test order.
    ClearFailedPostCounts();
  }
  void TearDown() override { RemoveLogQueues(); }

  // The captured console text is dropped, so a failed creation is not reported here; it shows up
  // in the checks that follow in the calling test.
  static void CreateQueues() { ConsoleOutput([] { InitLogQueues("gn5test"); }); }
};

// The id of a full queue is known only at run time, so the text of a failed send is kept in two
// halves: a test joins sendFailed, the id and sendFailedEnd.
struct LogFunction {
  const char* name;
  int (*post)(const char*);
  int key;
  std::string noQueue;     // console text with QueueID -1
  std::string sendFailed;  // console text before the queue id
  std::string sendFailedEnd;
};

// The texts are compared character by character, so their differences count: LogError's carry the
// bell \a and the others do not, and lines end in \n\r, not \r\n.
const LogFunction kLogFunctions[] = {
    {"LogEvent", LogEvent, kEventQueueKey,
     "LogEvent() ERROR - could not get Event QueueID, QueueID -1\n\r",
     "LogEvent() ERROR - could not queue event, QueueID ", ", result -1\n\r"},
    {"LogError", LogError, kErrorQueueKey,
     "LogError() ERROR - could not get Error QueueID, QueueID -1\a\n\r",
     "LogError() ERROR - could not queue Error, QueueID ", ", result -1\a\n\r"},
    {"LogDebug", LogDebug, kDebugQueueKey,
     "LogDebug() ERROR - could not get Debug QueueID, QueueID -1\n\r",
     "LogDebug() ERROR - could not queue Debug, QueueID ", ", result -1\n\r"},
};

TEST_F(LogQueues, InitCreatesTheThreeQueuesReadableByOwnerAndGroupOnly) {
  int answer = 0;
  const std::string console = ConsoleOutput([&] { answer = InitLogQueues("gn5test"); });
  EXPECT_EQ(console, "");
  // InitLogQueues returns the error queue's identifier, not a zero for success.
  EXPECT_EQ(answer, msgget(kErrorQueueKey, 0));
  for (int key : kAllQueueKeys) {
    const int id = msgget(key, 0);
    ASSERT_GE(id, 0) << key;
    msqid_ds info{};
    ASSERT_EQ(msgctl(id, IPC_STAT, &info), 0);
    // The mask keeps just the permission bits. 0660 lets owner and group read and write and shuts
    // others out; the umask has no part in it, as it does not apply to message queues.
    EXPECT_EQ(info.msg_perm.mode & 0777, 0660u) << key;
  }
  // A second program opens the same queues.
  EXPECT_EQ(ConsoleOutput([] { InitLogQueues("gn5web"); }), "");
  // An unchanged identifier proves that the second call opened the existing queue. Removing and
  // creating it anew would have lost unread lines and given another identifier.
  EXPECT_EQ(msgget(kErrorQueueKey, 0), answer);
}

TEST_F(LogQueues, InitPublishesTheIdentifiersInTheVolatileRecord) {
  auto record = std::make_unique<CommonVolatileMemory>();
  // A recognisable wrong value in all three fields: one that InitLogQueues leaves alone then fails
  // its comparison below.
  record->iEventQueueID = record->iErrorQueueID = record->iDebugQueueID = 12345;
  ptrCommonVolatileMemory = record.get();
  CreateQueues();
  // The record is freed when this test ends, so the global must not go on pointing at it for the
  // tests that follow.
  ptrCommonVolatileMemory = nullptr;
  EXPECT_EQ(record->iEventQueueID, msgget(kEventQueueKey, 0));
  EXPECT_EQ(record->iErrorQueueID, msgget(kErrorQueueKey, 0));
  EXPECT_EQ(record->iDebugQueueID, msgget(kDebugQueueKey, 0));
}

TEST_F(LogQueues, InitReportsEachQueueItCannotCreateAndGoesOn) {
  // Room for one queue only: the event queue exists, the other two fail.
  const int eventId = msgget(kEventQueueKey, IPC_CREAT | 0660);
  ASSERT_GE(eventId, 0);
  int queueLimit = 0;
  // The limit on the number of queues belongs to the IPC namespace. It is read first so that it
  // can be put back after the call.
  std::ifstream("/proc/sys/kernel/msgmni") >> queueLimit;
  // A failed read leaves 0, and a limit already at 1 would make the change below meaningless; both
  // stop the test before it touches the setting.
  ASSERT_GT(queueLimit, 1);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes it,
  // so the new limit holds before InitLogQueues runs.
  std::ofstream("/proc/sys/kernel/msgmni") << 1;
  int answer = 0;
  // Opening the event queue still works at the limit because nothing is created. The error and
  // debug queues would be the second and third and fail with ENOSPC, the source of "No space left
  // on device".
  const std::string console = ConsoleOutput([&] { answer = InitLogQueues("gn5main"); });
  // Restored before the checks, so the limit is back whatever they find.
  std::ofstream("/proc/sys/kernel/msgmni") << queueLimit;
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(console,
            "gn5main.InitLogQueues() ERROR - Error Queue failed to initialize\a\n\r"
            "                  No space left on device\n\r"
            "gn5main.InitLogQueues() ERROR - Debug Queue failed to initialize\a\n\r"
            "                  No space left on device\n\r");
  EXPECT_EQ(msgget(kEventQueueKey, 0), eventId);
}

TEST_F(LogQueues, EachFunctionPostsTypeOneAndAZeroFilledTextAreaToItsOwnQueue) {
  CreateQueues();
  for (const LogFunction& f : kLogFunctions) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.post("System,Controller Started"), 0);
    // All three queues are read after each post: the function's own must give one message and the
    // other two none. Reading also empties the queue for the next function.
    for (int key : kAllQueueKeys) {
      const std::optional<RawMessage> m = TakeRaw(key);
      if (key != f.key) {
        EXPECT_FALSE(m.has_value()) << key;
        continue;
      }
      ASSERT_TRUE(m.has_value());
      EXPECT_EQ(m->type, 1);
      // The size sent is fixed: 220 bytes for this text of 25 characters, and the same for the
      // empty and the overlong texts of the next test.
      EXPECT_EQ(m->size, 220);
      EXPECT_EQ(TextOf(*m), "System,Controller Started");
      EXPECT_TRUE(AreaIsZeroAfterText(*m));
    }
  }
}

TEST_F(LogQueues, LongTextIsPostedAsItsFirst200CharactersAndTheCallersTextIsKept) {
  CreateQueues();
  // Both sides of the 200-character limit, plus the empty text and one several times too long.
  const size_t lengths[] = {0, 199, 200, 201, 250, 1000};
  for (const LogFunction& f : kLogFunctions) {
    for (size_t length : lengths) {
      SCOPED_TRACE(std::string(f.name) + " length " + std::to_string(length));
      std::string text;
      // The running alphabet makes a wrong cut visible. Character 199 is 'a' + 17, an 'r', and
      // character 200 an 's', so a text of 201 must arrive ending in 'r'.
      for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
      std::vector<char> buffer(text.begin(), text.end());
      // The terminator is the last element of the vector, so a function that copied a fixed 200
      // bytes from a short text would read beyond its contents.
      buffer.push_back('\0');
      EXPECT_EQ(f.post(buffer.data()), 0);
      // Fails if a log function shortens the text by writing a zero into the caller's buffer.
      EXPECT_EQ(std::string(buffer.data()), text);
      const std::optional<RawMessage> m = TakeRaw(f.key);
      ASSERT_TRUE(m.has_value());
      EXPECT_EQ(m->size, 220);
      EXPECT_EQ(TextOf(*m), text.substr(0, 200));
      EXPECT_TRUE(AreaIsZeroAfterText(*m));
    }
  }
}

// CreateQueues is not called, so the lookup fails with ENOENT. The answer -2 keeps this apart from
// the -1 of a queue that exists but is full.
TEST_F(LogQueues, MissingQueueLosesTheLineAndAnswersMinusTwo) {
  for (const LogFunction& f : kLogFunctions) {
    SCOPED_TRACE(f.name);
    int answer = 0;
    const std::string console = ConsoleOutput([&] { answer = f.post("User,Login"); });
    EXPECT_EQ(answer, -2);
    EXPECT_EQ(console, f.noQueue + "           No such file or directory\n\r");
  }
}

// Fills a queue to the brim; answers its identifier, or -1.
int FillQueue(int key) {
  const int id = msgget(key, 0);
  if (id < 0) return -1;
  // The filler has the 220 bytes of a real log message. A larger one could be refused while a log
  // line still fitted, and the queue would not be full for the functions under test.
  struct {
    long mtype;
    char mtext[220];
  } filler{1, "filler"};
  // The cap ends the loop if the queue never refuses. With a limit of 16384 bytes per queue, 74
  // fillers fit (16280 bytes) and the 75th is refused.
  int sent = 0;
  while (sent < 100000 && msgsnd(id, &filler, sizeof filler.mtext, IPC_NOWAIT) == 0) ++sent;
  // EAGAIN is how msgsnd with IPC_NOWAIT reports a full queue; another error means the queue was
  // not filled, and the caller gets -1.
  return errno == EAGAIN ? id : -1;
}

TEST_F(LogQueues, FullQueueAnswersMinusOneAtOnce) {
  CreateQueues();
  for (const LogFunction& f : kLogFunctions) {
    SCOPED_TRACE(f.name);
    const int id = FillQueue(f.key);
    ASSERT_GE(id, 0);
    // The message count is taken before and after the post, to show that a full queue neither
    // accepts the new line nor drops an old one to make room.
    msqid_ds before{};
    ASSERT_EQ(msgctl(id, IPC_STAT, &before), 0);

    int answer = 0;
    const std::string console = ConsoleOutput([&] { answer = f.post("System,Dropped"); });
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(console, f.sendFailed + std::to_string(id) + f.sendFailedEnd +
                           "           Resource temporarily unavailable\n\r");
    msqid_ds after{};
    ASSERT_EQ(msgctl(id, IPC_STAT, &after), 0);
    EXPECT_EQ(after.msg_qnum, before.msg_qnum);
  }
}

// A flood into a full queue: the console hears of the 1st, 10th, 100th and
// 1000th failure of each queue, with the count, and each queue counts its own.
TEST_F(LogQueues, AFullQueueIsReportedAtEveryTenfoldFailure) {
  CreateQueues();
  // All queues are full before the first flood. If the functions shared one count, the second
  // would start at failure 1501 and its first report would be missing.
  for (const LogFunction& f : kLogFunctions) ASSERT_GE(FillQueue(f.key), 0) << f.name;
  for (const LogFunction& f : kLogFunctions) {
    SCOPED_TRACE(f.name);
    const int id = msgget(f.key, 0);
    const std::string report = f.sendFailed + std::to_string(id) + f.sendFailedEnd +
                               "           Resource temporarily unavailable\n\r";
    // The first failure prints the plain report; the 10th, 100th and 1000th print it again with a
    // line giving the count.
    std::string expected = report;
    for (const char* count : {"10", "100", "1000"})
      expected += report + "           " + std::string(count) + " lines could not be queued\n\r";
    int failed = 0;
    const std::string console = ConsoleOutput([&] {
      // 1500 failures pass the report at 1000 and stay well short of 10000, so exactly four
      // reports are due. Each comparison adds 0 or 1 to the count.
      for (int i = 0; i < 1500; ++i) failed += f.post("System,Dropped") == -1;
    });
    EXPECT_EQ(failed, 1500);
    EXPECT_EQ(console, expected);
  }
}

TEST_F(LogQueues, ReceiveTakesAPostedLineIntoTheRecord) {
  CreateQueues();
  ASSERT_EQ(LogEvent("User,Changed IPv4 Address"), 0);
  EventMsg record{};
  // Non-zero filler: a text that arrived without its terminator would run on into 0x5A bytes and
  // fail the string comparison.
  std::memset(&record, 0x5A, sizeof record);
  const int n = ReceiveLogMessage(msgget(kEventQueueKey, 0), &record);
  EXPECT_EQ(n, static_cast<int>(sizeof record.msgText));
  EXPECT_EQ(record.msgType, 1);
  EXPECT_STREQ(record.msgText, "User,Changed IPv4 Address");

  // A successful call need not clear errno, so it is set to 0 before each failing call; otherwise
  // an old value could satisfy the check.
  errno = 0;
  // The one message has been taken, so the queue is empty, and the call must answer at once with
  // ENOMSG rather than wait.
  EXPECT_EQ(ReceiveLogMessage(msgget(kEventQueueKey, 0), &record), -1);
  EXPECT_EQ(errno, ENOMSG);
  errno = 0;
  EXPECT_EQ(ReceiveLogMessage(msgget(kEventQueueKey, 0), nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(LogQueues, ReceiveNeverWritesPastTheRecord) {
  CreateQueues();
  const int id = msgget(kDebugQueueKey, 0);
  struct {
    long mtype;
    char mtext[1000];
  } oversized{};
  // msgsnd refuses a type below 1, so the zero from the initialiser has to be replaced.
  oversized.mtype = 1;
  std::memset(oversized.mtext, 'x', sizeof oversized.mtext);
  ASSERT_EQ(msgsnd(id, &oversized, sizeof oversized.mtext, IPC_NOWAIT), 0);

  // The canary lies right behind the record, so bytes written past its end change the 0xC3
  // pattern.
  struct Guarded {
    EventMsg record;
    unsigned char canary[64];
  } guarded{};
  std::memset(guarded.canary, 0xC3, sizeof guarded.canary);
  // The message of 1000 bytes is cut to the text area, not refused, and the answer is the number
  // of bytes kept.
  EXPECT_EQ(ReceiveLogMessage(id, &guarded.record), static_cast<int>(sizeof guarded.record.msgText));
  // The message holds 1000 'x' and no zero, yet the text ends after 200: ReceiveLogMessage
  // terminates it itself.
  EXPECT_EQ(std::string(guarded.record.msgText), std::string(200, 'x'));
  for (unsigned char c : guarded.canary) ASSERT_EQ(c, 0xC3);
}

using ErrorReport = int (*)(int, const char*, const char*, const char*);

// One call of a report function with everything it should cause. An empty msg2 stands for a null
// pointer, and posted without a value means that nothing may reach the error queue.
struct ErrorCase {
  const char* what;
  ErrorReport report;
  int err;
  const char* msg1;
  std::string msg2;
  const char* msg3;
  std::string console;
  std::optional<std::string> posted;
  int answer;
};

TEST_F(LogQueues, ErrorReportsPrintAndPostTheirFixedForms) {
  CreateQueues();
  // The length rule counts the three parts, the system error text and 29.
  const size_t unknownLength = std::strlen(std::strerror(-1));
  // Chosen to make the sum exactly 400; 8 and 6 are the lengths of "shmget()" and "Test()". If the
  // text for error -1 has 16 characters, atLimit gets 341: 8 + 341 + 6 + 16 + 29 = 400. One
  // character more and the line is printed but not posted.
  const std::string atLimit(400 - 29 - 8 - 6 - unknownLength, 'd');
  const std::string overLimit = atLimit + "d";
  const std::string longPosted = "ERROR - shmget() Failed! " + atLimit + ", Test(), No Error Number";

  // Console and queue get different wording. A null part becomes one space; error -1 adds nothing
  // on the console but "No Error Number" in the queue. A restored error prints "Normal" in place
  // of "Failed!", while its posted line keeps "Failed!", ends in "Normal" and the answer is 0. At
  // the length limit, the posted text is still cut to 200 characters by LogError.
  const ErrorCase cases[] = {
      {"no error number", HandleError, -1, "shmget()", "Key 1234", "AttachSharedMemory()",
       "\n\r\aERROR - shmget() Failed! Key 1234, AttachSharedMemory()\n\r",
       "ERROR - shmget() Failed! Key 1234, AttachSharedMemory(), No Error Number", -1},
      {"system error", HandleError, ENOENT, "fopen()", "/home/admin/data/misc.dat", "ReadMiscFile()",
       "\n\r\aERROR - fopen() Failed! /home/admin/data/misc.dat, ReadMiscFile()\n\r"
       "        No such file or directory\n\r",
       "ERROR - fopen() Failed! /home/admin/data/misc.dat, ReadMiscFile(), No such file or directory", -1},
      {"null parts", HandleError, -1, nullptr, "", nullptr,
       "\n\r\aERROR -   Failed!  ,  \n\r", "ERROR -   Failed!  ,  , No Error Number", -1},
      {"at the length limit", HandleError, -1, "shmget()", atLimit, "Test()",
       "\n\r\aERROR - shmget() Failed! " + atLimit + ", Test()\n\r", longPosted.substr(0, 200), -1},
      {"over the length limit", HandleError, -1, "shmget()", overLimit, "Test()",
       "\n\r\aERROR - shmget() Failed! " + overLimit + ", Test()\n\r", std::nullopt, -1},
      {"restored", HandleErrorRestored, -1, "I2C Write", "Clock", "WriteClock()",
       "\n\r\aERROR - I2C Write Normal Clock, WriteClock()\n\r",
       "ERROR - I2C Write Failed! Clock, WriteClock(), Normal", 0},
      {"restored with an error number", HandleErrorRestored, EIO, "I2C Write", "Clock", "WriteClock()",
       "\n\r\aERROR - I2C Write Normal Clock, WriteClock()\n\r",
       "ERROR - I2C Write Failed! Clock, WriteClock(), Normal", 0},
      {"restored over the length limit", HandleErrorRestored, -1, "shmget()", overLimit, "Test()",
       "\n\r\aERROR - shmget() Normal " + overLimit + ", Test()\n\r", std::nullopt, 0},
      {"console only", HandleErrorNoLog, EIO, "Logging Process", "Controller will be restarted",
       "ProcessMonitor()",
       "\n\r\aERROR - Logging Process Failed! Controller will be restarted, ProcessMonitor()\n\r"
       "        Input/output error\n\r",
       std::nullopt, -1},
      {"console only, null parts", HandleErrorNoLog, -1, nullptr, "x", nullptr,
       "\n\r\aERROR -   Failed! x,  \n\r", std::nullopt, -1},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    const char* msg2 = c.msg2.empty() ? nullptr : c.msg2.c_str();
    int answer = 0;
    const std::string console = ConsoleOutput([&] { answer = c.report(c.err, c.msg1, msg2, c.msg3); });
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(console, c.console);
    const std::optional<RawMessage> m = TakeRaw(kErrorQueueKey);
    if (c.posted) {
      ASSERT_TRUE(m.has_value());
      EXPECT_EQ(TextOf(*m), *c.posted);
    } else {
      // The streamed text is evaluated only if the check fails, which is when m holds a message,
      // so an empty optional is not dereferenced.
      EXPECT_FALSE(m.has_value()) << TextOf(*m);
    }
    // A second read must find nothing: a report posts at most one line, and none is left over for
    // the next case.
    EXPECT_FALSE(TakeRaw(kErrorQueueKey).has_value());
  }
}

// What outside input repeats at will: the 1st, 10th, 100th ... are printed and
// posted, with the count; the others neither.
TEST_F(LogQueues, ARepeatedErrorIsReportedOnTheTenfoldRule) {
  CreateQueues();
  // The count lives in this object, which the caller passes to every call, so each source of
  // errors can be limited on its own.
  TenfoldReport report;
  std::vector<std::string> posted;
  std::string console;
  for (int k = 1; k <= 1000; ++k) {
    int answer = 0;
    console += ConsoleOutput([&] { answer = HandleErrorTenfold(report, -1, "WebSocket Message", "Invalid Protocol",
                                                              "WS_DecodeReqProtocol()"); });
    // The answer stays -1 for the calls that print and post nothing, so callers can return it
    // without knowing whether the error was reported.
    EXPECT_EQ(answer, -1);
    while (const std::optional<RawMessage> m = TakeRaw(kErrorQueueKey)) posted.push_back(TextOf(*m));
  }
  const std::string line = "ERROR - WebSocket Message Failed! Invalid Protocol";
  const std::string end = ", WS_DecodeReqProtocol(), No Error Number";
  // The count is put behind the second part, ahead of the function name, and is left out of the
  // first report.
  EXPECT_EQ(posted, (std::vector<std::string>{line + end, line + " (10 such so far)" + end,
                                               line + " (100 such so far)" + end, line + " (1000 such so far)" + end}));
  EXPECT_EQ(console,
            "\n\r\aERROR - WebSocket Message Failed! Invalid Protocol, WS_DecodeReqProtocol()\n\r"
            "\n\r\aERROR - WebSocket Message Failed! Invalid Protocol (10 such so far), WS_DecodeReqProtocol()\n\r"
            "\n\r\aERROR - WebSocket Message Failed! Invalid Protocol (100 such so far), WS_DecodeReqProtocol()\n\r"
            "\n\r\aERROR - WebSocket Message Failed! Invalid Protocol (1000 such so far), WS_DecodeReqProtocol()\n\r");
  // Total also counts the 996 calls that were not reported.
  EXPECT_EQ(report.Total(), 1000u);
}

TEST_F(LogQueues, ErrorReportWithoutAnErrorQueueStillAnswersMinusOne) {
  int answer = 0;
  // LogError fails here and prints its own message after the error line. Its -2 is not passed on:
  // HandleError still answers -1.
  const std::string console = ConsoleOutput([&] { answer = HandleError(-1, "msgget()", " ", "Test()"); });
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(console,
            "\n\r\aERROR - msgget() Failed!  , Test()\n\r"
            "LogError() ERROR - could not get Error QueueID, QueueID -1\a\n\r"
            "           No such file or directory\n\r");
}

// The gate is kept in globals that outlast a test, so without this the result would depend on
// which tests ran before.
void ResetGate() {
  telnetInitialized = 0;
  telnetInUse = 0;
  telnetDebugPtr = 0;
}

TEST(DebugGate, IsClosedUntilDebugInit) {
  ResetGate();
  EXPECT_EQ(StartTelnetDebug(), 0);
  // The second call checks that being refused does not itself change the gate.
  EXPECT_EQ(StartTelnetDebug(), 0);
}

TEST(DebugGate, AnswersZeroToASecondCallerUntilTheFirstStops) {
  ResetGate();
  Debug_Init();
  EXPECT_EQ(StartTelnetDebug(), 1);
  EXPECT_EQ(StartTelnetDebug(), 0);
  EXPECT_EQ(StartTelnetDebug(), 0);
  StopTelnetDebug();
  EXPECT_EQ(StartTelnetDebug(), 1);
  // Stopping twice must not let two callers in later or lock the gate: the next start still gets
  // it.
  StopTelnetDebug();
  StopTelnetDebug();
  EXPECT_EQ(StartTelnetDebug(), 1);
  StopTelnetDebug();
}

TEST(DebugGate, EnabledButNotInitialisedLetsEveryCallerPrintWithoutTakingIt) {
  ResetGate();
  // Sets the enable flag without Debug_Init. In this state every caller gets 1 and nobody is
  // recorded as holding the gate, so it does not keep outputs apart.
  telnetDebugPtr = 1;
  EXPECT_EQ(StartTelnetDebug(), 1);
  EXPECT_EQ(StartTelnetDebug(), 1);
  EXPECT_EQ(telnetInUse, 0);
  ResetGate();
}

TEST(DebugGate, OneThreadOfManyTakesIt) {
  ResetGate();
  Debug_Init();
  // Holds the threads back until all eight exist. Otherwise the first could be done before the
  // last has started, and the calls would hardly overlap.
  std::atomic<int> go{0};
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      while (go == 0) std::this_thread::yield();
      // Each call answers 0 or 1, so the sum is the number of threads that got the gate. None of
      // them gives it back, so it must be exactly 1.
      taken += StartTelnetDebug();
    });
  }
  go = 1;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(taken, 1);
  StopTelnetDebug();
}

// The form of %p is up to the C library, so the expected address is printed with it too instead of
// being spelled out.
std::string Address(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

const std::string kShowBufferHeader =
    "     Address  +0 +1 +2 +3 +4 +5 +6 +7 +8 +9 +A +B +C +D +E +F\n\r";

TEST(ShowBuffer, TwentyBytesPrintTwoLines) {
  // Exactly 20 bytes on the heap, so a read past them is caught.
  const auto bytes = std::make_unique<char[]>(20);
  std::memcpy(bytes.get(), "ABCDEFGHIJKLMNOP\x01\x1f ~", 20);
  const std::string console = ConsoleOutput([&] { ShowBuffer(bytes.get(), 20, 0); });
  EXPECT_EQ(console, kShowBufferHeader +
                         "000 " + Address(bytes.get()) +
                         " 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 'ABCDEFGHIJKLMNOP'\n\r"
                         "001 " + Address(bytes.get() + 16) + " 01 1F 20 7E '.. ~'\n\r");
}

TEST(ShowBuffer, RejectsNullAndSizesOutsideZeroTo1024) {
  const auto bytes = std::make_unique<char[]>(1025);
  struct Case {
    const char* buffer;
    int size;
    const char* console;
  };
  // Size 0 is accepted and prints just the header; 1025 is the first size refused at the upper
  // end.
  const Case cases[] = {
      {nullptr, 16, "ShowBuffer() Null pointer, Abort\n\r"},
      {bytes.get(), 1025, "ShowBuffer() Size out of range, Abort\n\r"},
      {bytes.get(), -1, "ShowBuffer() Size out of range, Abort\n\r"},
      {bytes.get(), 0, kShowBufferHeader.c_str()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConsoleOutput([&] { ShowBuffer(c.buffer, c.size, 0); }), c.console) << c.size;
  }
}

TEST(ShowBuffer, LargestDumpEndsOnLine3F) {
  const auto bytes = std::make_unique<char[]>(1024);
  const std::string console = ConsoleOutput([&] { ShowBuffer(bytes.get(), 1024, 0); });
  std::vector<std::string> lines;
  // Cuts the console text at each \n\r; the 2 skips that pair.
  for (size_t start = 0, end; (end = console.find("\n\r", start)) != std::string::npos; start = end + 2) {
    lines.push_back(console.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 1u + 64u);
  // 1024 bytes make 64 lines below the header, numbered 0 to 63. The last is hex 3F and starts at
  // 63 x 16 = 1008. Searching backwards from position 0 only matches at the start of the line.
  EXPECT_EQ(lines.back().rfind("03F " + Address(bytes.get() + 1008) + " ", 0), 0u) << lines.back();
}

TEST(ShowBuffer, WaitsForOneCharacter) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "xy", 2), 2);
  // With the write end closed, a read beyond the two characters meets end of file instead of
  // blocking the test.
  close(fds[1]);
  const int savedStdin = dup(0);
  dup2(fds[0], 0);
  close(fds[0]);
  const char bytes[1] = {'Z'};
  const std::string console = ConsoleOutput([&] { ShowBuffer(bytes, 1, 1); });
  dup2(savedStdin, 0);
  close(savedStdin);
  // Reading the pipe to its end can leave the end-of-file flag set on stdin, which would outlast
  // the restored descriptor.
  clearerr(stdin);
  EXPECT_EQ(console, kShowBufferHeader + "000 " + Address(bytes) + " 5A 'Z'\n\r" +
                         "ShowBuffer() Type any character to continue:ShowBuffer() Continuing\n\r");
}

// 19 spaces is the width of "0000000001234 Req  ", so continuation lines align below the first
// byte. The break here is \r\n, while whole lines end in \n\r.
std::string Indent() { return "\r\n" + std::string(19, ' '); }

// 22 bytes: 'A' to 'T', then a control byte and DEL.
const uint8_t kExchange[22] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K',
                               'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 0x05, 0x7F};
const std::string kExchangeHex =
    "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 " + Indent() + "05 7F ";
// Each byte takes three columns in both rows: two digits and a space above, the character and two
// spaces here, or two dots and a space for a byte that cannot be printed.
const std::string kExchangeChars =
    "A  B  C  D  E  F  G  H  I  J  K  L  M  N  O  P  Q  R  S  T  " + Indent() + ".. .. ";

TEST(BusExchangeDisplay, RequestPrintsTwentyBytesToALineInsideTheGate) {
  ResetGate();
  Debug_Init();
  const std::string console = ConsoleOutput([] { DisplayRequest(22, kExchange, 1234); });
  EXPECT_EQ(console, "              Req  Bytes Transmitted 22 \n\r"
                     "0000000001234 Req  " + kExchangeHex + "\n\r"
                     "         mSec      " + kExchangeChars + "\n\r");
  EXPECT_EQ(StartTelnetDebug(), 1);  // released again
  StopTelnetDebug();
}

TEST(BusExchangeDisplay, ResponsePrintsTheElapsedTimeAndTwoLineEnds) {
  ResetGate();
  Debug_Init();
  const std::string console = ConsoleOutput([] { DisplayResponse(22, kExchange, 3, 1300, 1234); });
  // The second line starts with the time between request and response, 1300 - 1234 = 66, padded to
  // eight digits.
  EXPECT_EQ(console, "0000000001300 Resp Error=3, Bytes Received=22\n\r"
                     "00000066 Resp " + kExchangeHex + "\n\r" +
                     std::string(19, ' ') + kExchangeChars + "\n\r\n\r");
}

TEST(BusExchangeDisplay, MissingBufferPrintsNoBytes) {
  ResetGate();
  Debug_Init();
  EXPECT_EQ(ConsoleOutput([] { DisplayRequest(5, nullptr, 7); }),
            "              Req  Bytes Transmitted 5 \n\r"
            "0000000000007 Req  \n\r"
            "         mSec      \n\r");
  // The response time lies before the request time: 7 - 9 wraps to 4294967294 in 32 unsigned bits.
  // Its ten digits are printed in full although the field is eight wide.
  EXPECT_EQ(ConsoleOutput([] { DisplayResponse(5, nullptr, 0, 7, 9); }),
            "0000000000007 Resp Error=0, Bytes Received=5\n\r"
            "4294967294 Resp \n\r" + std::string(19, ' ') + "\n\r\n\r");
}

TEST(BusExchangeDisplay, NestedBlockIsSuppressedWhileTheGateIsHeld) {
  ResetGate();
  Debug_Init();
  ASSERT_EQ(StartTelnetDebug(), 1);
  EXPECT_EQ(ConsoleOutput([] {
              DisplayRequest(22, kExchange, 1234);
              DisplayResponse(22, kExchange, 0, 1300, 1234);
            }),
            "");
  StopTelnetDebug();
  ResetGate();
  // The gate is closed after ResetGate, as no Debug_Init follows, and this too keeps the display
  // silent.
  EXPECT_EQ(ConsoleOutput([] { DisplayRequest(22, kExchange, 1234); }), "");
}

// A bus exchange record is shown as the two displays above show their
// bytes, outside the gate: even while another block holds it.
TEST(BusExchangeDisplay, AMessageRecordIsShownOutsideTheGate) {
  ResetGate();
  Debug_Init();
  ASSERT_EQ(StartTelnetDebug(), 1);
  Message message;
  InitMessage(&message);
  std::memcpy(message.txBuffer, kExchange, sizeof kExchange);
  std::memcpy(message.rxBuffer, kExchange, sizeof kExchange);
  message.adjustedTxLength = 22;
  message.actualRxLength = 22;
  message.adjustedRxLength = 24;
  message.error = 3;
  message.txTime = 1234;
  message.rxTime = 1300;
  EXPECT_EQ(ConsoleOutput([&] { DisplayRequestMessage(&message); }),
            "              Req  Bytes Transmitted 22 \n\r"
            "0000000001234 Req  " + kExchangeHex + "\n\r"
            "         mSec      " + kExchangeChars + "\n\r");
  // Unlike DisplayResponse, this display pads the elapsed time to 13 digits and adds the expected
  // length, taken from adjustedRxLength.
  EXPECT_EQ(ConsoleOutput([&] { DisplayResponseMessage(&message); }),
            "0000000001300 Resp Error=3, Bytes Received=22, Expected=24\n\r"
            "0000000000066 Resp " + kExchangeHex + "\n\r" +
            std::string(19, ' ') + kExchangeChars + "\n\r\n\r");
  StopTelnetDebug();

  // Lengths past the buffers show the buffers only.
  message.adjustedTxLength = 1000;
  message.actualRxLength = 1000;
  const std::string request = ConsoleOutput([&] { DisplayRequestMessage(&message); });
  EXPECT_EQ(request.rfind("              Req  Bytes Transmitted 1000 \n\r", 0), 0u);
  // A null record prints nothing at all, not even an error text.
  EXPECT_EQ(ConsoleOutput([] { DisplayRequestMessage(nullptr); DisplayResponseMessage(nullptr); }), "");
}

TEST(OidDisplay, PrintsDottedArcs) {
  OID oid{};
  oid.usOIDLength = 5;
  const uint16_t arcs[] = {1, 3, 6, 1, 4};
  std::memcpy(oid.usOIDValue, arcs, sizeof arcs);
  OID overlong{};
  overlong.usOIDLength = 40;
  // The length claims 40 arcs. DisplayOid prints that number as it stands but stops after
  // kMaxOidLength arcs.
  for (uint16_t& a : overlong.usOIDValue) a = 7;
  std::string overlongArcs = "7";
  for (int i = 1; i < kMaxOidLength; ++i) overlongArcs += ".7";
  // OIDDisplay takes no length and ends at the first zero, so the 9 behind it must not appear.
  // Without a zero it ends after kMaxOidLength arcs.
  const uint16_t zeroEnded[] = {1, 3, 6, 1, 4, 1, 0, 9};
  uint16_t unterminated[kMaxOidLength];
  for (uint16_t& a : unterminated) a = 7;
  // OIDdisplay is given a count, so a zero in the middle is an arc like the others; 65535 is the
  // largest value an arc can hold.
  const uint16_t withZeroArc[] = {1, 3, 0, 65535};

  struct Case {
    const char* what;
    std::function<void()> display;
    std::string console;
  };
  // OIDDisplay and OIDdisplay differ by the case of one letter and in how they find the end. Both
  // print the same name in their null-pointer message.
  const Case cases[] = {
      {"DisplayOid", [&] { DisplayOid(&oid); }, "5-1.3.6.1.4"},
      {"DisplayOid overlong", [&] { DisplayOid(&overlong); }, "40-" + overlongArcs},
      {"DisplayOid null", [] { DisplayOid(nullptr); }, "DisplayOid() ERROR - Bad Pointer"},
      {"OIDDisplay", [&] { OIDDisplay(zeroEnded); }, "1.3.6.1.4.1"},
      {"OIDDisplay unterminated", [&] { OIDDisplay(unterminated); }, overlongArcs},
      {"OIDDisplay null", [] { OIDDisplay(nullptr); }, "OIDDisplay() ERROR - Bad Pointer"},
      {"OIDdisplay", [&] { OIDdisplay(withZeroArc, 4); }, "1.3.0.65535"},
      {"OIDdisplay none", [&] { OIDdisplay(withZeroArc, 0); }, ""},
      {"OIDdisplay null", [] { OIDdisplay(nullptr, 3); }, "OIDDisplay() ERROR - Bad Pointer"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConsoleOutput(c.display), c.console) << c.what;
}

}  // namespace
