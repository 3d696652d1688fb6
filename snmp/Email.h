// Alarm and test e-mail: the settings of mail.conf, the two messages, and
// the SMTP session over libesmtp, run by a worker thread so that a slow or
// silent server never holds up the main loop.
#pragma once
#include <cstddef>
#include <cstdint>

#include "AlarmProperties.h"
#include "SharedSegments.h"

constexpr size_t kEmailText = 80;
constexpr size_t kEmailBody = 512;
constexpr int kEmailRecipients = 5;
constexpr const char* kMailConfPath = "/home/admin/conf/mail.conf";
constexpr const char* kMailConfBackupPath = "/home/admin/conf/backup/mail.conf";

// The settings and text of one message.
struct EmailMessage {
  uint8_t emailEnable;
  char serverName[kEmailText];
  uint16_t serverPort;
  char subject[kEmailText];
  char toHeader[kEmailText];
  uint8_t authEnable;
  uint8_t tlsEnable;
  char userName[kEmailText];
  char password[kEmailText];
  char fromAddress[kEmailText];
  char to[kEmailRecipients][kEmailText];
  char body[kEmailBody];
};

// Reads mail.conf when it has not been read yet or the console asked for it
// (reinitializeEmailSettings 1); an unreadable file keeps what was read
// before. Answers the settings in force (emailEnable 0 while none were read).
const EmailMessage& RefreshEmailSettings();
// The next refresh reads the file again, as at program start.
void ForgetEmailSettings();

// Builds the alarm message of log ring row `ringRow` into `message` from the
// settings; false when there is nothing to send (e-mail off, no such row).
bool BuildAlarmEmail(EmailMessage* message, uint16_t ringRow, uint16_t alarmLogIndex, const char* extendedText,
                     AlarmState state, uint16_t stringNumber);
bool BuildTestEmail(EmailMessage* message);

// The alarm and test e-mail: built on the caller's thread, sent by the
// worker. 0 when the message was queued, -1 when e-mail is off or nothing
// could be built.
int EmailAlarm(uint16_t ringRow, uint16_t alarmLogIndex, const char* extendedText, AlarmState state,
               uint16_t stringNumber);
int TestEmail();

// One SMTP session for the message; 0 when the server took it, -1 (reported
// as "SMTP Server") otherwise. Blocks for the session, bounded by its time
// limits.
int Mail(const EmailMessage& message);

// The worker: a bounded queue of messages sent one after the other. It holds
// one alarm of every property, so a sweep that raises them all loses none
// behind a slow server; a full queue drops its oldest message with one
// report. Stop waits for the session under way and drops what is queued.
constexpr size_t kMailQueueCapacity = kAnalogPropertyRows + kDiscretePropertyRows;
void StartMailWorker();
void StopMailWorker();
enum class MailKind : uint8_t { alarm, test };
// Queues a copy; starts the worker when it is not running.
void QueueMail(const EmailMessage& message, MailKind kind = MailKind::alarm);
// The outcome of the last test message once its session has ended (or it
// was dropped): kTestSent or kTestFailed, handed out once; 0 before.
uint32_t TakeTestMailOutcome();
// Messages waiting (not counting the one in a session).
size_t QueuedMail();
// Waits until the queue is empty and no session runs (tests).
void WaitForMailIdle();
// What the worker sends a message with; null restores Mail. For tests.
using MailSender = int (*)(const EmailMessage& message);
void SetMailSender(MailSender sender);

struct MailCounters {
  uint32_t errors;        // failed sessions in all
  uint32_t consecutive;   // failed sessions since the last good one
  uint32_t attempts;      // sessions started
  uint32_t dropped;       // messages dropped from a full queue
};
MailCounters GetMailCounters();
