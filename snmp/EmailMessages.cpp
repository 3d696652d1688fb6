// Map: texts safe for a mail header; the body with CRLF line ends; the
// alarm and test messages; handing them to the worker.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "AlarmLog.h"
#include "Email.h"
#include "EntityTable.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"

namespace {

// Texts from the store reach the Subject header: CR, LF and the other
// control characters would end it or forge further headers.
void CopySafe(char* destination, size_t size, const char* source, size_t sourceMax) {
  size_t used = 0;
  for (size_t k = 0; k < sourceMax && source[k] != '\0' && used + 1 < size; ++k) {
    const auto c = static_cast<unsigned char>(source[k]);
    if (c < 0x20 || c == 0x7F) continue;
    destination[used++] = static_cast<char>(c);
  }
  destination[used] = '\0';
}

// The body as the server must see it: every line end CR LF (libesmtp sends
// the text as it is, and strict servers refuse bare LF), at most 511
// characters, never a line end cut in two.
struct Body {
  char* data;
  size_t used = 0;
  void Add(const char* format, auto... args) {
    char piece[kEmailBody];
    snprintf(piece, sizeof piece, format, args...);
    for (const char* p = piece; *p != '\0'; ++p) {
      if (*p == '\r') continue;
      const bool lineEnd = *p == '\n';
      if (used + (lineEnd ? 2 : 1) > kEmailBody - 1) break;
      if (lineEnd) data[used++] = '\r';
      data[used++] = *p;
    }
    data[used] = '\0';
  }
};

// The first entity's alias is the site's name; null when entity 1 is absent.
const char* SiteName(char* name, size_t size) {
  if (ptrEntPhysicalTableIndex == nullptr || ptrEntityPhyObjects == nullptr) return nullptr;
  const uint16_t key[3] = {1, 0, 0};
  const uint16_t row = EntityFind(ptrEntPhysicalTableIndex, key);
  if (row == kNoRow) return nullptr;
  CopySafe(name, size, ptrEntityPhyObjects[row].entPhysicalAlias, sizeof ptrEntityPhyObjects[row].entPhysicalAlias);
  return name;
}

const char* StringName(uint16_t string, char* name, size_t size) {
  if (string == 0 || ptrVtlBatStringIndex == nullptr || ptrVtlBatStringObjects == nullptr) return nullptr;
  const uint16_t key[3] = {string, 0, 0};
  const uint16_t row = EntityFind(ptrVtlBatStringIndex, key);
  if (row == kNoRow) return nullptr;
  CopySafe(name, size, ptrVtlBatStringObjects[row].vtlBatStringName, sizeof ptrVtlBatStringObjects[row].vtlBatStringName);
  return name;
}

void AddTime(Body& body, const char* label, const struct tm& when) {
  body.Add("\n%s %02d:%02d:%02d %d-%d-%04d\n", label, when.tm_hour, when.tm_min, when.tm_sec, when.tm_mon + 1,
           when.tm_mday, when.tm_year + 1900);
}

// The lines after the time: site, location, string, the link, the
// reference, the closing.
void AddClosing(Body& body, const char* stringName, const char* reference) {
  char site[40];
  const char* siteName = SiteName(site, sizeof site);
  if (siteName != nullptr) body.Add("\nSite Name: %s \n", siteName);
  char location[40] = "";
  if (ptrVtlBatAgentObjects != nullptr)
    CopySafe(location, sizeof location, ptrVtlBatAgentObjects->cVtlBatLocation, sizeof ptrVtlBatAgentObjects->cVtlBatLocation);
  body.Add("Location: %s \n", location);
  if (stringName != nullptr) body.Add("String Name: %s \n", stringName);
  char address[24] = "";
  if (ptrCommonVolatileMemory != nullptr)
    CopySafe(address, sizeof address, reinterpret_cast<const char*>(ptrCommonVolatileMemory->ipv4String),
             sizeof ptrCommonVolatileMemory->ipv4String);
  body.Add("\nDetailed information is available at: http://%s/ \n", address);
  body.Add("\nDo not reply to this email.%s", reference);
  if (siteName != nullptr) body.Add("\nMessage from %s Voltaris by\n", siteName);
  body.Add("Vantrel, LLC.\r\n");
}

const char* SubjectWord(AlarmState state) {
  switch (state) {
    case AlarmState::heCommonNominal: return "Restored";
    case AlarmState::heCommonHIHI: return "New HIHI";
    case AlarmState::heCommonHI: return "New HI";
    case AlarmState::heCommonLO: return "New LO";
    case AlarmState::heCommonLOLO: return "New LOLO";
    case AlarmState::heCommonDiscreteMajor: return "New Major";
    case AlarmState::heCommonDiscreteMinor: return "New Minor";
  }
  return "New";
}

bool StartFromSettings(EmailMessage* message) {
  const EmailMessage& settings = RefreshEmailSettings();
  if (!settings.emailEnable) return false;
  *message = settings;
  message->subject[0] = '\0';
  message->body[0] = '\0';
  return true;
}

}  // namespace

bool BuildAlarmEmail(EmailMessage* message, uint16_t ringRow, uint16_t alarmLogIndex, const char* extendedText,
                     AlarmState state, uint16_t stringNumber) {
  if (ptrAlarmLog == nullptr || ringRow >= kAlarmLogEntries) return false;
  if (!StartFromSettings(message)) return false;
  // The subject is cut to 79 characters.
  char text[kEmailText];
  CopySafe(text, sizeof text, extendedText != nullptr ? extendedText : "", kEmailBody);
  const int head = snprintf(message->subject, sizeof message->subject, "%s Alarm - ", SubjectWord(state));
  if (head > 0 && static_cast<size_t>(head) < sizeof message->subject)
    memcpy(message->subject + head, text, std::min(strlen(text) + 1, sizeof message->subject - head));
  message->subject[sizeof message->subject - 1] = '\0';

  const struct tm when = AlarmLogEntryTime(ptrAlarmLog->alarmLogEntry[ringRow]);
  Body body{message->body};
  body.Add("\r\n%s \n", message->subject);
  AddTime(body, "Alarm Time", when);
  char name[40];
  char reference[48];
  snprintf(reference, sizeof reference, "     [ref r:%d i:%d]", ringRow, alarmLogIndex);
  AddClosing(body, StringName(stringNumber, name, sizeof name), reference);
  return true;
}

bool BuildTestEmail(EmailMessage* message) {
  if (!StartFromSettings(message)) return false;
  snprintf(message->subject, sizeof message->subject, "%s", "Email Test");
  struct tm now {};
  GetLocalDateAndTime(&now);
  Body body{message->body};
  body.Add("\r\n%s \n", message->subject);
  AddTime(body, "Test Time", now);
  AddClosing(body, nullptr, "");
  return true;
}

int EmailAlarm(uint16_t ringRow, uint16_t alarmLogIndex, const char* extendedText, AlarmState state,
               uint16_t stringNumber) {
  static EmailMessage message;
  if (!BuildAlarmEmail(&message, ringRow, alarmLogIndex, extendedText, state, stringNumber)) return -1;
  QueueMail(message);
  return 0;
}

int TestEmail() {
  static EmailMessage message;
  if (!BuildTestEmail(&message)) return -1;
  QueueMail(message, MailKind::test);
  return 0;
}
