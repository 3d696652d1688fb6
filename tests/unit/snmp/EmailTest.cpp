// The alarm and test e-mail as built from mail.conf and the store: the
// settings and their re-reading, the subject and body exactly, CR LF line
// ends only, and texts from the store kept out of the headers' structure.
#include "Email.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sys/msg.h>
#include <thread>
#include <vector>
#include <string>

#include "AlarmTestSupport.h"
#include "DevicePath.h"
#include "EntityTable.h"
#include "TemporaryRoot.h"
#include "Traps.h"

namespace {

// Together with NoRestart this forms the trap interface that SetUp installs, so whatever is sent
// through it during these tests ends here and reaches no network.
int NoSend(int, int, const uint32_t*, size_t, const uint8_t*, size_t) { return 1; }
int NoRestart() { return 0; }
constexpr TrapIo kQuietIo = {NoSend, NoRestart};

class EmailTest : public AlarmFixture<> {
 protected:
  // A skip in the base class ends only the base's SetUp, so it is asked for again here before
  // anything is written through the store's pointers.
  void SetUp() override {
    AlarmFixture<>::SetUp();
    if (IsSkipped()) return;
    root_.MakeDeviceRoot("gn5mail", {"/home/admin/conf/backup"});
    SetTrapIo(&kQuietIo);
    // The settings outlive a single test, since they are kept until a re-read is asked for.
    // Without this a test would start with the mail.conf of the one before it.
    ForgetEmailSettings();
    const uint16_t key[3] = {1, 0, 0};
    // Some tests later change the site name through row 0 directly, so they rely on this entity
    // being given the first row.
    const uint16_t row = EntityAdd(ptrEntPhysicalTableIndex, key, RowStatus::active);
    InitEntityObject(row, 1, "VTL-GN5", 3);
    snprintf(ptrEntityPhyObjects[row].entPhysicalAlias, 33, "%s", "Plant 7");
    snprintf(ptrVtlBatAgentObjects->cVtlBatLocation, 36, "%s", "Hall B");
    snprintf(reinterpret_cast<char*>(ptrCommonVolatileMemory->ipv4String), 20, "%s", "192.168.1.5");
    snprintf(ptrVtlBatStringObjects[slot].vtlBatStringName, 33, "%s", "North");
  }
  // The worker thread is stopped first, so that it cannot run on while the settings are forgotten
  // and the base class takes the store down.
  void TearDown() override {
    StopMailWorker();
    SetTrapIo(nullptr);
    ForgetEmailSettings();
    AlarmFixture<>::TearDown();
  }
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // next line can read it. An existing file is replaced, not extended.
  void WriteMailConf(const std::string& text) { std::ofstream(DevicePath(kMailConfPath)) << text; }
  // The text in extra is appended as it stands, so each line in it needs its own line end. The
  // word in enable is written unchecked, which lets the tests try words that must not switch
  // e-mail on.
  static std::string Conf(const char* enable, const char* extra = "") {
    return std::string("# e-mail\nemailAlarms ") + enable +
           "\nSMTPserver mail.example\nSMTPport 2525\nfromAddress gn5@example\ntoHeader Operators\n"
           "toAddress1 a@example\n" + extra;
  }
  // Adds a HI alarm of string 1 to the log; answers its ring row.
  uint16_t LogAlarm() {
    const OID oid = StringVoltageOid();
    AlarmLogAddEntry(&oid, 600, AlarmState::heCommonHI, "String Voltage", kAnalogAlarm);
    return FindAlarmLogEntry(ptrAlarmLog->usLastAlarmLogIndex);
  }
  // Writes the time as the e-mail body does. tm counts months from 0 and years from 1900, and only
  // the clock part is padded: tm_mon 0, tm_mday 5, tm_year 125 at five past nine gives "09:05:00
  // 1-5-2025".
  static std::string TimeOf(const AlarmLogEntry& e) {
    char text[96];
    snprintf(text, sizeof text, "%02d:%02d:%02d %d-%d-%04d", e.alarmLogDateAndTime.tm_hour, e.alarmLogDateAndTime.tm_min,
             e.alarmLogDateAndTime.tm_sec, e.alarmLogDateAndTime.tm_mon + 1, e.alarmLogDateAndTime.tm_mday,
             e.alarmLogDateAndTime.tm_year + 1900);
    return text;
  }
  TemporaryRoot root_;
};

TEST_F(EmailTest, EnabledInAnyCaseAndNothingElse) {
  const std::pair<const char*, int> words[] = {{"Enabled", 1}, {"ENABLE", 1}, {"enabled", 1}, {"eNaBlEd", 1},
                                               {"yes", 0},     {"Disabled", 0}, {"on", 0}};
  for (const auto& [word, enabled] : words) {
    SCOPED_TRACE(word);
    WriteMailConf(Conf(word, "authentication Enabled\ntlsEncryption enable\n"));
    // A changed file is not noticed by itself, so each word needs the settings forgotten before
    // the refresh reads it.
    ForgetEmailSettings();
    const EmailMessage& settings = RefreshEmailSettings();
    EXPECT_EQ(settings.emailEnable, enabled);
    EXPECT_EQ(settings.authEnable, 1);
    EXPECT_EQ(settings.tlsEnable, 1);
    EXPECT_STREQ(settings.serverName, "mail.example");
    EXPECT_EQ(settings.serverPort, 2525);
  }  // Authentication and TLS each follow their own key.
  // One key is on while the other is off, in both directions. The loop above has both on and would
  // not notice if one were read in place of the other.
  for (const auto& [auth, tls] : {std::pair{"enabled", "no"}, std::pair{"no", "Enabled"}}) {
    SCOPED_TRACE(auth);
    WriteMailConf(Conf("enabled", (std::string("authentication ") + auth + "\ntlsEncryption " + tls + "\n").c_str()));
    ForgetEmailSettings();
    const EmailMessage& settings = RefreshEmailSettings();
    EXPECT_EQ(settings.authEnable, std::string(auth) == "enabled" ? 1 : 0);
    EXPECT_EQ(settings.tlsEnable, std::string(tls) == "Enabled" ? 1 : 0);
  }
}

TEST_F(EmailTest, OnlyTheSecondRecipient) {
  // The first address key is there but has no value. Its slot must stay empty, with the second
  // address kept in slot 1 and not moved up.
  WriteMailConf("emailAlarms Enabled\nSMTPserver mail.example\nSMTPport 25\ntoAddress1 \ntoAddress2 b@example\n");
  const EmailMessage& settings = RefreshEmailSettings();
  EXPECT_STREQ(settings.to[0], "");
  EXPECT_STREQ(settings.to[1], "b@example");
  for (int k = 2; k < kEmailRecipients; ++k) EXPECT_STREQ(settings.to[k], "");
}

TEST_F(EmailTest, SettingsAreReadAgainOnlyWhenTheConsoleAsks) {
  WriteMailConf(Conf("Enabled"));
  EXPECT_STREQ(RefreshEmailSettings().toHeader, "Operators");
  std::string changed = Conf("Enabled");
  changed.replace(changed.find("Operators"), 9, "Night shift");
  WriteMailConf(changed);
  // The file already says "Night shift", but nobody has asked for a re-read, so the settings from
  // the first refresh are still returned.
  EXPECT_STREQ(RefreshEmailSettings().toHeader, "Operators");
  ptrCommonVolatileMemory->reinitializeEmailSettings = 1;
  // Building a message refreshes the settings by itself: it sees the request flag, reads the file
  // and sets the flag back to 0, so one request causes one re-read.
  EmailMessage message{};
  ASSERT_TRUE(BuildTestEmail(&message));
  EXPECT_STREQ(message.toHeader, "Night shift");
  EXPECT_EQ(ptrCommonVolatileMemory->reinitializeEmailSettings, 0);
  // The alarm e-mail after it uses the same new settings.
  const uint16_t row = LogAlarm();
  ASSERT_TRUE(BuildAlarmEmail(&message, row, ptrAlarmLog->usLastAlarmLogIndex, "x", AlarmState::heCommonHI, 1));
  EXPECT_STREQ(message.toHeader, "Night shift");
  // An unreadable file keeps what was read.
  std::remove(DevicePath(kMailConfPath).c_str());
  ptrCommonVolatileMemory->reinitializeEmailSettings = 1;
  // The request is made with the file gone. The value 1 can only come from the earlier read, so a
  // failed read must not clear or half overwrite the settings.
  EXPECT_EQ(RefreshEmailSettings().emailEnable, 1);
}

TEST_F(EmailTest, NothingIsBuiltWhileEmailIsOffOrNeverRead) {
  EmailMessage message{};
  EXPECT_FALSE(BuildTestEmail(&message)) << "no mail.conf yet";
  WriteMailConf(Conf("yes"));
  // Asks for a re-read, so that the build below goes by the file just written, which exists but
  // does not enable e-mail. The first build failed for the other reason, having no file at all.
  ptrCommonVolatileMemory->reinitializeEmailSettings = 1;
  EXPECT_FALSE(BuildTestEmail(&message));
  EXPECT_EQ(TestEmail(), -1);
}

TEST_F(EmailTest, AlarmSubjectAndBodyExactly) {
  const uint16_t row = LogAlarm();
  WriteMailConf(Conf("Enabled"));
  EmailMessage message{};
  // The log index is a running number and differs from the ring row in which the entry is stored.
  // The builder takes both, and both appear in the reference at the end of the body.
  const uint16_t index = ptrAlarmLog->usLastAlarmLogIndex;
  ASSERT_TRUE(BuildAlarmEmail(&message, row, index, "String Voltage, String 1, 60.0 VDC", AlarmState::heCommonHI, 1));
  EXPECT_STREQ(message.subject, "New HI Alarm - String Voltage, String 1, 60.0 VDC");
  // The time is taken from the stored log entry, not from the clock at sending. The last argument
  // above, 1, is the string number that brings in the "String Name" line with the name given in
  // SetUp.
  const std::string expected = "\r\nNew HI Alarm - String Voltage, String 1, 60.0 VDC \r\n"
                               "\r\nAlarm Time " + TimeOf(ptrAlarmLog->alarmLogEntry[row]) + "\r\n"
                               "\r\nSite Name: Plant 7 \r\n"
                               "Location: Hall B \r\n"
                               "String Name: North \r\n"
                               "\r\nDetailed information is available at: http://192.168.1.5/ \r\n"
                               "\r\nDo not reply to this email.     [ref r:" + std::to_string(row) + " i:" +
                               std::to_string(index) + "]"
                               "\r\nMessage from Plant 7 Voltaris by\r\n"
                               "Vantrel, LLC.\r\n";
  EXPECT_EQ(std::string(message.body), expected);
}

TEST_F(EmailTest, SubjectWordsByState) {
  const uint16_t row = LogAlarm();
  WriteMailConf(Conf("Enabled"));
  const std::pair<AlarmState, const char*> words[] = {
      {AlarmState::heCommonNominal, "Restored Alarm - t"}, {AlarmState::heCommonHIHI, "New HIHI Alarm - t"},
      {AlarmState::heCommonHI, "New HI Alarm - t"},        {AlarmState::heCommonLO, "New LO Alarm - t"},
      {AlarmState::heCommonLOLO, "New LOLO Alarm - t"},    {AlarmState::heCommonDiscreteMajor, "New Major Alarm - t"},
      {AlarmState::heCommonDiscreteMinor, "New Minor Alarm - t"}};
  for (const auto& [state, subject] : words) {
    EmailMessage message{};
    // String number 0 stands for an alarm that belongs to no string, so the body must leave out
    // the "String Name" line altogether.
    ASSERT_TRUE(BuildAlarmEmail(&message, row, 1, "t", state, 0));
    EXPECT_STREQ(message.subject, subject);
    EXPECT_EQ(std::string(message.body).find("String Name"), std::string::npos);
  }
  EmailMessage message{};
  // The prefix "New HI Alarm - " has 15 characters, so the full subject would be 135 long. It is
  // cut to 79 characters and still terminated.
  const std::string longText(120, 'x');
  ASSERT_TRUE(BuildAlarmEmail(&message, row, 1, longText.c_str(), AlarmState::heCommonHI, 0));
  EXPECT_EQ(strlen(message.subject), 79u);
}

TEST_F(EmailTest, TestMessageAndALongSiteName) {
  WriteMailConf(Conf("Enabled"));
  const std::string site(30, 'S');
  snprintf(ptrEntityPhyObjects[0].entPhysicalAlias, 33, "%s", site.c_str());
  EmailMessage message{};
  ASSERT_TRUE(BuildTestEmail(&message));
  EXPECT_STREQ(message.subject, "Email Test");
  const std::string body = message.body;
  // rfind with position 0 can match only at the very start, so this checks how the body begins
  // without comparing the time that follows.
  EXPECT_EQ(body.rfind("\r\nEmail Test \r\n\r\nTest Time ", 0), 0u) << body;
  EXPECT_NE(body.find("\r\nDo not reply to this email.\r\nMessage from " + site + " Voltaris by\r\nVantrel, LLC.\r\n"),
            std::string::npos)
      << body;
  // A test message has no log entry behind it, so it must not carry the reference with ring row
  // and log index.
  EXPECT_EQ(body.find("[ref"), std::string::npos);
}

TEST_F(EmailTest, LineEndsAreCrLfOnlyAndStoreTextsCannotBreakAHeader) {
  const uint16_t row = LogAlarm();
  WriteMailConf(Conf("Enabled"));
  // A line break inside the site name. If it reached the message unchanged, the text after it
  // would start a line of its own.
  snprintf(ptrEntityPhyObjects[0].entPhysicalAlias, 33, "%s", "Site\r\nBcc: x@evil");
  EmailMessage message{};
  ASSERT_TRUE(BuildAlarmEmail(&message, row, 1, "Volt\r\nBcc: y@evil\x01", AlarmState::heCommonHI, 1));
  // Control characters are removed and not replaced by a space: the CR, the LF and the trailing
  // 0x01 vanish, and "Bcc:" joins the word before it as plain subject text.
  EXPECT_STREQ(message.subject, "New HI Alarm - VoltBcc: y@evil");
  const std::string body = message.body;
  for (size_t k = 0; k < body.size(); ++k) {
    // Both directions are needed: this one finds an LF without its CR, the next one a CR without
    // its LF.
    if (body[k] == '\n') {
      EXPECT_TRUE(k > 0 && body[k - 1] == '\r') << k;
    }
    if (body[k] == '\r') {
      EXPECT_TRUE(k + 1 < body.size() && body[k + 1] == '\n') << k;
    }
    // The cast keeps bytes from 0x80 up from comparing as negative numbers, which would count them
    // as control characters where char is signed.
    EXPECT_FALSE(static_cast<unsigned char>(body[k]) < 0x20 && body[k] != '\r' && body[k] != '\n') << k;
  }
  EXPECT_NE(body.find("Site Name: SiteBcc: x@evil \r\n"), std::string::npos);
}

}  // namespace

namespace {

// Guards gateOpen and delivered, which the worker thread uses in GatedSend while the test thread
// opens the gate. The tests read delivered after WaitForMailIdle().
std::mutex gateLock;
std::condition_variable gateOpened;
bool gateOpen = false;
std::vector<std::string> delivered;

// Holds every session until the test opens the gate.
int GatedSend(const EmailMessage& message) {
  std::unique_lock<std::mutex> held(gateLock);
  // The predicate is checked before waiting and after each wake-up, so sessions that begin after
  // the gate was opened pass at once and a spurious wake-up releases nobody.
  gateOpened.wait(held, [] { return gateOpen; });
  delivered.emplace_back(message.subject);
  return 0;
}

class MailQueueTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped()) return;
    InitLogQueues("test");
    // Reports of earlier tests in the same queue are not this test's.
    const int queue = msgget(kErrorQueueKey, 0);
    EventMsg msg{};
    while (queue >= 0 && ReceiveLogMessage(queue, &msg) >= 0) {
    }
    // Gate and list are reset before the sender is installed, so that no session can find the gate
    // left open by the previous test's TearDown.
    gateOpen = false;
    delivered.clear();
    SetMailSender(GatedSend);
  }
  // The gate is opened before the worker is stopped. A session still waiting in GatedSend could
  // not end otherwise, for example after an assertion has left the test early.
  void TearDown() override {
    {
      std::lock_guard<std::mutex> held(gateLock);
      gateOpen = true;
    }
    gateOpened.notify_all();
    StopMailWorker();
    SetMailSender(nullptr);
    StoreTest::TearDown();
  }
};

// The drops are reported on the tenfold rule: alarms raised and cleared
// again and again behind a dead server keep the queue full.
TEST_F(MailQueueTest, AFullQueueDropsItsOldestMessagesReportedOnTheTenfoldRule) {
  static EmailMessage message{};
  const uint32_t droppedBefore = GetMailCounters().dropped;
  // The tenfold rule counts from the start of the process. The exact report texts below, the first
  // drop and "10 such so far", hold only if nothing was dropped earlier.
  ASSERT_EQ(droppedBefore, 0u) << "the first drops of the process";
  constexpr int kDrops = 10;
  // One message sits in the held session, the queue takes its capacity, and ten more each push out
  // the oldest waiting one. With a capacity of 100 that would be 111 messages.
  const int total = static_cast<int>(kMailQueueCapacity) + 1 + kDrops;
  for (int k = 1; k <= total; ++k) {
    snprintf(message.subject, sizeof message.subject, "m%d", k);
    QueueMail(message);
    // The worker holds the first in its session before more arrive.
    if (k == 1)
      while (QueuedMail() != 0) std::this_thread::yield();
  }
  // The held message is no longer counted as queued, so the count equals the capacity exactly.
  EXPECT_EQ(QueuedMail(), kMailQueueCapacity);
  EXPECT_EQ(GetMailCounters().dropped - droppedBefore, static_cast<uint32_t>(kDrops));
  std::vector<std::string> reports;
  const int queue = msgget(kErrorQueueKey, 0);
  EventMsg msg{};
  while (queue >= 0 && ReceiveLogMessage(queue, &msg) >= 0)
    if (std::string(msg.msgText).find("Mail Queue Full") != std::string::npos) reports.emplace_back(msg.msgText);
  // Ten drops give two reports, at the first and at the tenth. The eight between them stay silent.
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "ERROR - Mail Queue Full Failed! oldest message dropped, QueueMail(), No Error Number",
                         "ERROR - Mail Queue Full Failed! oldest message dropped (10 such so far), QueueMail(), "
                         "No Error Number"}));
  {
    std::lock_guard<std::mutex> held(gateLock);
    gateOpen = true;
  }
  gateOpened.notify_all();
  WaitForMailIdle();
  std::vector<std::string> expected = {"m1"};
  // m1 was already in its session and could not be dropped. The ten drops took m2 to m11, so
  // delivery goes on with m12, in the order of queueing.
  for (int k = 2 + kDrops; k <= total; ++k) expected.push_back("m" + std::to_string(k));
  EXPECT_EQ(delivered, expected);
}

// Every alarm of a sweep that raises one per property row is queued.
TEST_F(MailQueueTest, TheQueueHoldsAnAlarmOfEveryProperty) {
  EXPECT_GE(kMailQueueCapacity, size_t{kAnalogPropertyRows} + kDiscretePropertyRows);
}

int failedSessions = 0;
int FailingSend(const EmailMessage&) {
  ++failedSessions;
  return -1;
}

// The outcome of a test message is known once its session has ended, and
// handed out once.
TEST_F(MailQueueTest, TestMessageOutcomeFollowsItsSession) {
  static EmailMessage message{};
  // Nothing may be left over from an earlier test message, as the zero checks further down would
  // then prove nothing.
  EXPECT_EQ(TakeTestMailOutcome(), 0u);
  QueueMail(message, MailKind::test);
  EXPECT_EQ(TakeTestMailOutcome(), 0u);  // still held at the gate
  {
    std::lock_guard<std::mutex> held(gateLock);
    gateOpen = true;
  }
  gateOpened.notify_all();
  WaitForMailIdle();
  EXPECT_EQ(TakeTestMailOutcome(), kTestSent);
  // Taking the outcome has cleared it, so a second question gets 0 until another test message has
  // ended.
  EXPECT_EQ(TakeTestMailOutcome(), 0u);
  // An alarm message tells nothing about the test.
  QueueMail(message);
  // Waiting until the worker is idle makes sure the alarm's session has really ended; otherwise
  // the 0 below could just mean that it was too early. It also lets the sender be changed with no
  // session running.
  WaitForMailIdle();
  EXPECT_EQ(TakeTestMailOutcome(), 0u);
  SetMailSender(FailingSend);
  QueueMail(message, MailKind::test);
  WaitForMailIdle();
  EXPECT_EQ(TakeTestMailOutcome(), kTestFailed);
}

}  // namespace

namespace {

// An SMTP server on the loopback that answers every command as a server
// must and ends the message's data with the reply the test gives.
class ScriptedSmtpServer {
 public:
  // `ehlo` is the whole reply to EHLO: the extensions the server offers.
  explicit ScriptedSmtpServer(std::string finalReply, std::string ehlo = "250 test\r\n")
      : finalReply_(std::move(finalReply)), ehlo_(std::move(ehlo)) {
    // The port is left at 0, so the system picks a free one and getsockname reads it back for the
    // client. The thread starts after listen(), so a client may connect at once: it waits in the
    // backlog until Serve() accepts.
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // The shutdown wakes a thread still blocked in accept, which then fails and lets Serve() return.
  // The join is conditional because Commands() may already have done it.
  ~ScriptedSmtpServer() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    if (thread_.joinable()) thread_.join();
  }
  uint16_t Port() const { return port_; }
  // The first four characters of every command received; complete once the
  // server is destroyed or the session has ended.
  std::vector<std::string> Commands() {
    // Stops further connections and then waits for Serve(), so the list is read with no thread
    // writing to it. The thread can be joined once, so this is to be called once per server.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    return commands_;
  }

 private:
  void Serve() {
    const int peer = accept(listener_, nullptr, nullptr);
    if (peer < 0) return;
    // A client that falls silent makes read fail after five seconds. That ends Serve() and keeps
    // the joins from waiting for ever.
    timeval timeout{5, 0};
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    auto say = [&](const std::string& line) { (void)!write(peer, line.data(), line.size()); };
    // Holds bytes not yet used. TCP keeps no line borders, so one read may bring half a command or
    // several.
    std::string pending;
    bool inData = false;
    say("220 test ESMTP\r\n");
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(peer, buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      size_t end;
      if (inData) {
        // The end mark may be split between two reads, so the search covers everything pending.
        // Its five bytes are removed with the data, and what follows is handled as commands in the
        // same pass.
        if ((end = pending.find("\r\n.\r\n")) == std::string::npos) continue;
        pending.erase(0, end + 5);
        inData = false;
        say(finalReply_ + "\r\n");
      }
      // DATA sets inData and so ends this loop: the lines after it are message text and must not
      // be recorded as commands.
      while (!inData && (end = pending.find("\r\n")) != std::string::npos) {
        const std::string command = pending.substr(0, 4);
        pending.erase(0, end + 2);
        // Recorded before it is answered, so even a refused command such as AUTH shows up in the
        // list.
        commands_.push_back(command);
        if (command == "EHLO") say(ehlo_);
        else if (command == "HELO") say("250 test\r\n");
        else if (command == "MAIL" || command == "RCPT" || command == "RSET") say("250 OK\r\n");
        else if (command == "DATA") {
          say("354 go on\r\n");
          inData = true;
        } else if (command == "QUIT") {
          say("221 bye\r\n");
          close(peer);
          return;
        } else {
          say("502 not here\r\n");
        }
      }
    }
    close(peer);
  }

  std::string finalReply_;
  std::string ehlo_;
  std::vector<std::string> commands_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// Only a 2xx reply to the end of the data means the server took the message.
TEST(MailSessionTest, OnlyACompletionReplyToTheDataIsSent) {
  struct Case {
    const char* reply;
    int expected;
  };
  // 354 is the reply of interest: it is positive, but it asks for more instead of reporting
  // completion, so it must count as a failure just like 451 and 552.
  for (const Case& c : {Case{"250 queued", 0}, Case{"354 more", -1}, Case{"451 try later", -1},
                        Case{"552 too big", -1}}) {
    SCOPED_TRACE(c.reply);
    ScriptedSmtpServer server(c.reply);
    static EmailMessage message{};
    // The message is static and keeps its content between passes, so it is cleared before being
    // filled.
    message = EmailMessage{};
    message.emailEnable = 1;
    snprintf(message.serverName, sizeof message.serverName, "127.0.0.1");
    message.serverPort = server.Port();
    snprintf(message.fromAddress, sizeof message.fromAddress, "gn5@example.org");
    snprintf(message.to[0], sizeof message.to[0], "ops@example.org");
    snprintf(message.subject, sizeof message.subject, "Email Test");
    snprintf(message.body, sizeof message.body, "\r\ntest\r\n");
    // The counter runs for the whole process, so only its growth during this call is compared.
    const uint32_t errors = GetMailCounters().errors;
    EXPECT_EQ(Mail(message), c.expected);
    EXPECT_EQ(GetMailCounters().errors - errors, c.expected == 0 ? 0u : 1u);
  }
}

// With authentication on, the user name and password go only into a TLS
// session: a server that offers AUTH but no STARTTLS never receives them,
// and the message is not sent.
TEST(MailSessionTest, CredentialsNeverCrossAPlainSession) {
  // In a reply of several lines "250-" announces more and "250 " marks the last line. The client
  // therefore sees AUTH offered and no STARTTLS.
  ScriptedSmtpServer server("250 queued", "250-test\r\n250 AUTH PLAIN LOGIN\r\n");
  static EmailMessage message{};
  message = EmailMessage{};
  message.emailEnable = 1;
  message.authEnable = 1;
  message.tlsEnable = 0;
  snprintf(message.serverName, sizeof message.serverName, "127.0.0.1");
  message.serverPort = server.Port();
  snprintf(message.userName, sizeof message.userName, "operator");
  snprintf(message.password, sizeof message.password, "secret");
  snprintf(message.fromAddress, sizeof message.fromAddress, "gn5@example.org");
  snprintf(message.to[0], sizeof message.to[0], "ops@example.org");
  snprintf(message.body, sizeof message.body, "\r\ntest\r\n");
  EXPECT_EQ(Mail(message), -1);
  // Waits for the session to end, so a late AUTH or MAIL could not be missed by the checks below.
  const std::vector<std::string> commands = server.Commands();
  for (const std::string& command : commands) EXPECT_NE(command, "AUTH");
  for (const std::string& command : commands) EXPECT_NE(command, "MAIL");
}

}  // namespace
