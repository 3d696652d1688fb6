/*
 * Turns what the operator types into checked values for the console's screens, and moves the two
 * web passwords between the nonvolatile record and the list. Line answers pass through one reader
 * that strips the line end and then through a check that refuses bad characters; single-key
 * answers discard the rest of the typed line. The address prompts repeat until an address is
 * confirmed or an empty line is entered, and their parsers work on stored text as well. Success is
 * 0 for the integer check and the IPv4 parser, but 1 for the IPv6 parser.
 */
#include "ConsoleInput.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CommonMemory.h"
#include "Console.h"
#include "SharedMemory.h"

namespace {

// Reads a line of at most size-1 characters and drops the last character
// read (the line end). Null when nothing could be read.
char* ReadLineDroppingLast(char* buffer, int size) {
  if (ConsoleGetLine(buffer, size) == nullptr) {
    buffer[0] = '\0';
    return nullptr;
  }
  size_t length = std::strlen(buffer);
  // Only one character goes, so a line ended by "\r\n" keeps its '\r'; EmptyLine() counts that as
  // empty too.
  if (length > 0) buffer[length - 1] = '\0';
  return buffer;
}

bool EmptyLine(const char* line) { return line[0] == '\0' || line[0] == '\n' || line[0] == '\r'; }

// Reads one key and discards what was typed after it.
int ReadOneKey() {
  int key = ConsoleGetKey();
  ConsoleWrite("\n\r");
  FlushInput();
  return key;
}

void Ipv6Text(const unsigned char address[16], char (&text)[INET6_ADDRSTRLEN]) {
  if (inet_ntop(AF_INET6, address, text, sizeof text) == nullptr) text[0] = '\0';
}

} // namespace

void FlushInput() { CurrentConsole().Discard(); }

// 0 means digits only, 1 anything else, signs and blanks included: "-5" is refused. An empty text
// passes, so GetInteger tests for an empty line first.
int ValidateInteger(const char* text) {
  if (text == nullptr) return 1;
  for (; *text; ++text)
    if (*text < '0' || *text > '9') return 1;
  return 0;
}

int GetInteger() {
  // At most nine characters are read and the last one is dropped, so no more than eight digits
  // reach atoi and the number, 99999999 at most, fits an int.
  char line[10];
  if (ReadLineDroppingLast(line, sizeof line) == nullptr) {
    ConsoleWrite("Input Error?\n\r");
    return kNoNumberEntered;
  }
  if (EmptyLine(line)) return kNoNumberEntered;
  if (ValidateInteger(line) != 0) {
    ConsoleWrite("Input Error? - Invalid Character\n\r");
    return kNoNumberEntered;
  }
  return std::atoi(line);
}

int ValidateString(StringBuffer* buffer, int forceLower) {
  if (buffer == nullptr) return 1;
  // Lower-casing happens in the same pass as the check, so a refused text may already be partly
  // changed.
  for (char* c = buffer->line; *c; ++c) {
    if (!std::isprint(static_cast<unsigned char>(*c))) return 1;
    if (forceLower) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  }
  return 0;
}

// Returns the length, where 0 is a valid empty answer, or -1 after a message. The length field is
// set only at the end and stays 0 when the input is refused.
int GetString(StringBuffer* buffer, int forceLower) {
  if (buffer == nullptr) return -1;
  std::memset(buffer->line, 0, sizeof buffer->line);
  buffer->length = 0;
  if (ReadLineDroppingLast(buffer->line, sizeof buffer->line) == nullptr) {
    ConsoleWrite("\aInput Error, Try Again: ");
    return -1;
  }
  if (ValidateString(buffer, forceLower) != 0) {
    ConsoleWrite("\aInvalid Character, Try Again: ");
    return -1;
  }
  buffer->length = static_cast<int>(std::strlen(buffer->line));
  return buffer->length;
}

int GetEnableOrDisable(const char* present) {
  ConsolePrintf("Enable or Disable (%s) [e/d <enter>]? ", present ? present : "");
  switch (ReadOneKey()) {
    case 'e': case 'E': return 1;
    case 'd': case 'D': return 0;
    // Neither answer was given; EnterEnable takes a negative choice as no change.
    default: return -1;
  }
}

int GetSNTPOrManual(const char* present) {
  ConsolePrintf("SNTP or Manual (%s) [s/m <enter>]? ", present ? present : "");
  switch (ReadOneKey()) {
    case 's': case 'S': return 1;
    case 'm': case 'M': return 0;
    default: return -1;
  }
}

int AreYouSure() {
  ConsoleWrite("Are you sure (y/n <enter>)? ");
  int key = ReadOneKey();
  return key == 'y' || key == 'Y' ? 1 : 0;
}

void WaitForAnyKey() {
  ConsoleWrite("Type any key to continue. ");
  ConsoleGetKey();
  FlushInput();
}

int GetIPv4address(IPaddress* ip) {
  if (ip == nullptr) return -1;
  int result = -1;
  for (;;) {
    ConsolePrintf("Enter an IP Address (%d.%d.%d.%d): ", ip->oldIP4[0], ip->oldIP4[1], ip->oldIP4[2], ip->oldIP4[3]);
    // Each round starts again from the old octets. An address declined at the confirmation and
    // then left with an empty line still returns 0 from the earlier parse, but CompareIPs() finds
    // nothing changed.
    std::memcpy(ip->newIP4, ip->oldIP4, sizeof ip->newIP4);
    char line[50];
    if (ReadLineDroppingLast(line, sizeof line) == nullptr || EmptyLine(line)) break;
    result = ExtractIPv4addressFromString(line, ip->newIP4);
    if (result != 0) continue;
    ConsolePrintf("Entered: %d.%d.%d.%d  ", ip->newIP4[0], ip->newIP4[1], ip->newIP4[2], ip->newIP4[3]);
    if (AreYouSure() == 1) break;
  }
  FlushInput();
  return result;
}

int GetIPv6address(IPaddress* ip) {
  if (ip == nullptr) return -1;
  int result = -1;
  for (;;) {
    char text[INET6_ADDRSTRLEN];
    Ipv6Text(ip->oldIP6, text);
    ConsolePrintf("Enter an IP Address (%s): ", text);
    std::memcpy(ip->newIP6, ip->oldIP6, sizeof ip->newIP6);
    char line[50];
    if (ReadLineDroppingLast(line, sizeof line) == nullptr || EmptyLine(line)) break;
    result = ExtractIPv6addressFromString(line, ip->newIP6, &ip->netIP6);
    if (result != 1) continue;
    Ipv6Text(ip->newIP6, text);
    ConsolePrintf("Entered: %s ", text);
    if (AreYouSure() == 1) break;
  }
  FlushInput();
  return result;
}

int ExtractIPv4addressFromString(const char* text, int octets[4]) {
  if (text == nullptr || octets == nullptr || strnlen(text, 101) > 100) return -1;
  if (std::strstr(text, "None") != nullptr) {
    for (int i = 0; i < 4; ++i) octets[i] = 0;
    return 0;
  }
  const char* position = text;
  int separators = 0;
  for (int octet = 0; octet < 4; ++octet) {
    char digits[5] = {};
    int count = 0;
    for (int look = 0; look < 4 && *position != '\0'; ++look) {
      char c = *position++;
      if (c == '.' || c == ' ') {
        ++separators;
        break;
      }
      digits[count++] = c;
    }
    int value = count == 0 ? 0 : std::atoi(digits);
    // Letters or a fourth digit make no octet, as a value above 255 does not.
    if (count > 3 || ValidateInteger(digits) != 0) value = 256;
    // The octet with index n needs n separators before it. "10.5" has only one, so index 2 fails
    // and the message shows 1<2.
    if (separators < octet) {
      ConsolePrintf("Format error? Try again! %d<%d\n\r", separators, octet);
      return -1;
    }
    if (value >= 256) {
      ConsolePrintf("Octet %d Out of range? Try again!\n\r", octet + 1);
      return -1;
    }
    octets[octet] = value;
  }
  return 0;
}

int ExtractIPv6addressFromString(const char* text, unsigned char address[16], unsigned char* prefix) {
  if (text == nullptr || address == nullptr || strnlen(text, 101) > 100) return -1;
  char part[101];
  std::snprintf(part, sizeof part, "%s", text);
  if (char* slash = std::strchr(part, '/')) {
    *slash = '\0';
    const char* after = slash + 1;
    // 255 marks a slash with no number after it; as it is not below 128, the prefix stored is 64.
    // For "fe80::1/64" the loop computes 6 and then 64.
    unsigned network = 255;
    if (*after != '\0') {
      network = 0;
      for (const char* c = after; *c >= '0' && *c <= '9'; ++c) network = (network * 10 + static_cast<unsigned>(*c - '0')) % 256;
    }
    ConsolePrintf("%s Network %d\n\r", "ExtractIPv6addressFromString()", static_cast<int>(network));
    if (prefix != nullptr) *prefix = static_cast<unsigned char>(network < 128 ? network : 64);
  }
  // Parsed into a local first, so that a refused text leaves the caller's address bytes as they
  // were.
  unsigned char parsed[16];
  if (inet_pton(AF_INET6, part, parsed) != 1) {
    ConsolePrintf("ExtractIPv6addressFromString() Address Read error, '%s'\n\r", part);
    return -1;
  }
  std::memcpy(address, parsed, sizeof parsed);
  return 1;
}

// 1 when an IPv4 octet differs, else 0; the IPv6 bytes are not compared.
int CompareIPs(const IPaddress* ip) {
  if (ip == nullptr) return 0;
  for (int i = 0; i < 4; ++i)
    if (ip->newIP4[i] != ip->oldIP4[i]) return 1;
  return 0;
}

void HandleEnableOrDisable(ConfigParamList* list, int choice, int row) {
  if (list == nullptr || row < 0 || row >= kConfigMaxKeys) return;
  ConfigParameter& parameter = list->param[row];
  Value& entered = parameter.newValue[0];
  // Enabled is kept as 1 and disabled as 2, so choice 0 becomes 2. A choice of -1 would become 2
  // as well, so it has to be sorted out before the call.
  entered.numberValue = choice == 1 ? 1 : 2;
  std::snprintf(entered.stringValue, sizeof entered.stringValue, "%s", choice == 1 ? "Enable" : "Disable");
  entered.valid = 1;
  parameter.newValues = 1;
}

namespace {

constexpr const char* kPasswordKeys[2] = {"Administrator Password", "User Password"};

// Row 0 holds the administrator's password (webPassword2), row 1 the user's.
uint8_t* PasswordField(int row) {
  if (ptrCommonNonvolatileMemory == nullptr) return nullptr;
  return row == 0 ? ptrCommonNonvolatileMemory->webPassword2 : ptrCommonNonvolatileMemory->webPassword1;
}

} // namespace

void GetPasswords(ConfigParamList* list) {
  if (list == nullptr) return;
  for (int row = 0; row < 2; ++row) {
    ConfigParameter& parameter = list->param[row];
    std::snprintf(parameter.paramKey, sizeof parameter.paramKey, "%s", kPasswordKeys[row]);
    Value& present = parameter.oldValue[0];
    const uint8_t* field = PasswordField(row);
    constexpr size_t kFieldSize = sizeof CommonNonvolatileMemory::webPassword1;
    // One byte is kept for the terminator, and strnlen stays inside the field even when it holds
    // no zero byte. Without the nonvolatile record the present password is empty.
    size_t length = field ? strnlen(reinterpret_cast<const char*>(field), kFieldSize - 1) : 0;
    if (field) std::memcpy(present.stringValue, field, length);
    present.stringValue[length] = '\0';
    present.valueType = ValueType::vt_string;
    present.valid = 1;
    parameter.oldValues = 1;
  }
}

void SavePasswords(ConfigParamList* list) {
  if (list == nullptr || list->fileType != FileType::ft_miscData) return;
  if (ptrCommonNonvolatileMemory == nullptr || ptrCommonVolatileMemory == nullptr) return;
  constexpr size_t kFieldSize = sizeof CommonNonvolatileMemory::webPassword1;
  for (int row = 0; row < 2; ++row) {
    const Value& entered = list->param[row].newValue[0];
    if (!entered.valid) continue;
    size_t length = std::strlen(entered.stringValue);
    if (length > kFieldSize - 1) {
      // Cut, the password would not be the one the operator typed.
      ConsolePrintf("\a%s not saved, at most %d characters\n\r", kPasswordKeys[row], static_cast<int>(kFieldSize - 1));
      continue;
    }
    uint8_t* field = PasswordField(row);
    // Cleared first, so that no tail of a longer old password remains and the byte after the new
    // text is zero.
    std::memset(field, 0, kFieldSize);
    std::memcpy(field, entered.stringValue, length);
  }
  RaiseUpdateCounter(ptrCommonVolatileMemory->writeNonvolatileDataFile);
}
