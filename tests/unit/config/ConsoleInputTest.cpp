/*
 * Feeds typed text to the console prompts and address parsers, then compares the returned value,
 * the stored bytes and the exact printed text, line ends and bell included. Most tests walk a
 * table and make a new CapturedConsole for a row, so what one row leaves unread or prints stays
 * out of the next. The password tests work on a ConfigParamList and on records a fixture puts
 * behind the shared memory pointers. Order matters there: InitConfigFile sets the list's type,
 * GetPasswords loads it, Enter plays the operator and SavePasswords writes back.
 */
#include "ConsoleInput.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "CommonMemory.h"
#include "ConfigTestSupport.h"
#include "SharedMemory.h"


namespace {

std::string Dotted(const int octets[4]) {
  return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
         std::to_string(octets[3]);
}

// inet_ntop gives the shortest lower-case form, so expected addresses must be written that way:
// 2001:DB8:0:0::5 comes back as 2001:db8::5.
std::string Ipv6(const unsigned char address[16]) {
  char text[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, address, text, sizeof text);
  return text;
}

TEST(ConsoleInput, GetIntegerReadsDigitsOnly) {
  struct Case {
    const char* input;
    // 32766 also stands for "no number": an empty line gives it silently, a bad character or the
    // end of input with a message. A typed 32766 looks the same to the caller.
    int result;
    const char* output;
  } cases[] = {
      {"42\n", 42, ""},
      {"\n", 32766, ""},
      {"\r\n", 32766, ""},
      {"0\n", 0, ""},
      {"007\n", 7, ""},
      {"32766\n", 32766, ""},
      {"-12\n", 32766, "Input Error? - Invalid Character\n\r"},
      {"12 \n", 32766, "Input Error? - Invalid Character\n\r"},
      {"1234567890\n", 12345678, ""},
      {"", 32766, "Input Error?\n\r"},
  };
  for (const auto& c : cases) {
    CapturedConsole console(c.input);
    EXPECT_EQ(GetInteger(), c.result) << c.input;
    EXPECT_EQ(console.output(), c.output) << c.input;
  }
  // What lies past the ninth character waits for the next read.
  CapturedConsole console("1234567890\n");
  // The first read uses up 123456789 but returns eight digits, so the 9 is in neither result. The
  // second read finds the 0 that is left.
  EXPECT_EQ(GetInteger(), 12345678);
  EXPECT_EQ(GetInteger(), 0);
}

TEST(ConsoleInput, GetStringTakesPrintableLines) {
  struct Case {
    const char* input;
    int forceLower;
    int result;
    // A nullptr leaves the buffer unchecked after a refused character. At the end of input the
    // result is -1 too, but the line must be empty.
    const char* line;
    const char* output;
  } cases[] = {
      {"Plant Room & Co <2>\n", 0, 19, "Plant Room & Co <2>", ""},
      {"Plant Room\n", 1, 10, "plant room", ""},
      {"\n", 0, 0, "", ""},
      {"tab\there\n", 0, -1, nullptr, "\aInvalid Character, Try Again: "},
      {"caf\xc3\xa9\n", 0, -1, nullptr, "\aInvalid Character, Try Again: "},
      {"", 0, -1, "", "\aInput Error, Try Again: "},
  };
  for (const auto& c : cases) {
    CapturedConsole console(c.input);
    StringBuffer buffer;
    // The fill leaves no zero byte behind, so a terminator found later was written by GetString
    // itself.
    std::memset(&buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetString(&buffer, c.forceLower), c.result) << c.input;
    if (c.line) {
      EXPECT_STREQ(buffer.line, c.line) << c.input;
    }
    EXPECT_EQ(console.output(), c.output) << c.input;
  }
  std::string longLine(120, 'a');
  CapturedConsole console(longLine + "\n");
  StringBuffer buffer;
  // A line that is too long is cut, not refused: 98 of the 120 characters are kept and index 98
  // holds the terminator.
  EXPECT_EQ(GetString(&buffer, 0), 98);
  EXPECT_EQ(buffer.line[98], '\0');
}

// The first choice gives 1, the second 0 and anything else -1, so an empty line can be told from a
// "d". The argument is shown in brackets as the present setting.
TEST(ConsoleInput, SingleKeyChoices) {
  struct Case {
    int (*ask)(const char*);
    const char* input;
    int result;
    const char* output;
  } cases[] = {
      {GetEnableOrDisable, "e\n", 1, "Enable or Disable (disable) [e/d <enter>]? \n\r"},
      {GetEnableOrDisable, "E\n", 1, "Enable or Disable (disable) [e/d <enter>]? \n\r"},
      {GetEnableOrDisable, "d\n", 0, "Enable or Disable (disable) [e/d <enter>]? \n\r"},
      {GetEnableOrDisable, "D\n", 0, "Enable or Disable (disable) [e/d <enter>]? \n\r"},
      {GetEnableOrDisable, "\n", -1, "Enable or Disable (disable) [e/d <enter>]? \n\r"},
      {GetEnableOrDisable, "y\n", -1, "Enable or Disable (disable) [e/d <enter>]? \n\r"},
      {GetSNTPOrManual, "s\n", 1, "SNTP or Manual (disable) [s/m <enter>]? \n\r"},
      {GetSNTPOrManual, "M\n", 0, "SNTP or Manual (disable) [s/m <enter>]? \n\r"},
      {GetSNTPOrManual, "e\n", -1, "SNTP or Manual (disable) [s/m <enter>]? \n\r"},
  };
  for (const auto& c : cases) {
    // What follows the key on its line is discarded; the next line is not.
    CapturedConsole console(std::string(c.input, 1) + "xyz\n7\n");
    EXPECT_EQ(c.ask("disable"), c.result) << c.input;
    EXPECT_EQ(console.output(), c.output) << c.input;
    // After an empty answer the next unread line is "xyz", not "7", so the check would not hold
    // for that row.
    if (c.input[0] != '\n') {
      EXPECT_EQ(GetInteger(), 7) << c.input;
    }
  }
  // The first pair fixes the element type for the bare braces after it. Only the first letter
  // counts, so "yes" agrees, and an empty line declines.
  for (const auto& [input, result] : {std::pair{"y\n", 1}, {"Y\n", 1}, {"n\n", 0}, {"\n", 0}, {"yes\n", 1}}) {
    CapturedConsole console(input);
    EXPECT_EQ(AreYouSure(), result) << input;
    EXPECT_EQ(console.output(), "Are you sure (y/n <enter>)? \n\r");
  }
  CapturedConsole console("abc\n5\n");
  WaitForAnyKey();
  EXPECT_EQ(console.output(), "Type any key to continue. ");
  EXPECT_EQ(GetInteger(), 5);
}

// Returns 0 when four octets were read and -1 otherwise. Dots and blanks both separate, an octet
// with no digits counts as 0, and "None" anywhere in the text means 0.0.0.0. Hence "1.2.3." passes
// with a last octet of 0, while "1.2.3" has two separators where three are needed and prints 2<3.
TEST(ConsoleInput, ExtractIPv4addressFromString) {
  struct Case {
    const char* text;
    int result;
    const char* address;
    const char* output;
  } cases[] = {
      {"192.168.2.200", 0, "192.168.2.200", ""},
      {"10.0.0.1 trailing words", 0, "10.0.0.1", ""},
      {"1 2 3 4", 0, "1.2.3.4", ""},
      {"None", 0, "0.0.0.0", ""},
      {"was None before", 0, "0.0.0.0", ""},
      {"1..3.4", 0, "1.0.3.4", ""},
      {"1.2.3.", 0, "1.2.3.0", ""},
      {"255.255.255.255", 0, "255.255.255.255", ""},
      {"1.2.3", -1, nullptr, "Format error? Try again! 2<3\n\r"},
      {"", -1, nullptr, "Format error? Try again! 0<1\n\r"},
      {"1.300.2.3", -1, nullptr, "Octet 2 Out of range? Try again!\n\r"},
      {"1.2.3.256", -1, nullptr, "Octet 4 Out of range? Try again!\n\r"},
      // Letters, signs and a fourth digit are told as a number out of range is.
      {"abc.1.1.1", -1, nullptr, "Octet 1 Out of range? Try again!\n\r"},
      {"1.2a.3.4", -1, nullptr, "Octet 2 Out of range? Try again!\n\r"},
      {"1.2.3.x", -1, nullptr, "Octet 4 Out of range? Try again!\n\r"},
      {"1234.1.1.1", -1, nullptr, "Octet 1 Out of range? Try again!\n\r"},
      {"-1.2.3.4", -1, nullptr, "Octet 1 Out of range? Try again!\n\r"},
  };
  for (const auto& c : cases) {
    CapturedConsole console;
    // The nines show that the zeros expected for "None" or "1..3.4" were written by the parser.
    int octets[4] = {9, 9, 9, 9};
    EXPECT_EQ(ExtractIPv4addressFromString(c.text, octets), c.result) << c.text;
    if (c.address) {
      EXPECT_EQ(Dotted(octets), c.address) << c.text;
    }
    EXPECT_EQ(console.output(), c.output) << c.text;
  }
  int octets[4];
  // This text has 7 + 95 = 102 characters and is refused although a whole address stands at its
  // start.
  EXPECT_EQ(ExtractIPv4addressFromString((std::string("1.2.3.4") + std::string(95, ' ')).c_str(), octets), -1);
  EXPECT_EQ(ExtractIPv4addressFromString(nullptr, octets), -1);
}

// Success is 1 here, not 0 as for IPv4. The number after the slash is handled before the address,
// so "bad/56" stores 56 and still fails. The printed number is the one read, the stored one may
// differ: 200, 128 and an empty number are all stored as 64. Without a slash the caller's 77
// stays.
TEST(ConsoleInput, ExtractIPv6addressFromString) {
  struct Case {
    const char* text;
    int result;
    const char* address;
    int prefix;
    const char* output;
  } cases[] = {
      {"2001:db8::1/48", 1, "2001:db8::1", 48, "ExtractIPv6addressFromString() Network 48\n\r"},
      {"2001:db8::1/48/0", 1, "2001:db8::1", 48, "ExtractIPv6addressFromString() Network 48\n\r"},
      {"2001:db8::1/", 1, "2001:db8::1", 64, "ExtractIPv6addressFromString() Network 255\n\r"},
      {"2001:db8::1/200", 1, "2001:db8::1", 64, "ExtractIPv6addressFromString() Network 200\n\r"},
      {"2001:db8::1/300", 1, "2001:db8::1", 44, "ExtractIPv6addressFromString() Network 44\n\r"},
      {"2001:db8::1/128", 1, "2001:db8::1", 64, "ExtractIPv6addressFromString() Network 128\n\r"},
      {"fe80::1", 1, "fe80::1", 77, ""},
      {"::", 1, "::", 77, ""},
      {"2001:db8::zz", -1, nullptr, 77, "ExtractIPv6addressFromString() Address Read error, '2001:db8::zz'\n\r"},
      {"192.168.1.1", -1, nullptr, 77, "ExtractIPv6addressFromString() Address Read error, '192.168.1.1'\n\r"},
      {"bad/56", -1, nullptr, 56,
       "ExtractIPv6addressFromString() Network 56\n\rExtractIPv6addressFromString() Address Read error, 'bad'\n\r"},
  };
  for (const auto& c : cases) {
    CapturedConsole console;
    unsigned char address[16];
    std::memset(address, 0xAB, sizeof address);
    unsigned char prefix = 77;
    EXPECT_EQ(ExtractIPv6addressFromString(c.text, address, &prefix), c.result) << c.text;
    if (c.address) {
      EXPECT_EQ(Ipv6(address), c.address) << c.text;
    } else {
      // A refused text must leave the caller's address alone; the first byte is checked for all
      // sixteen.
      EXPECT_EQ(address[0], 0xAB) << c.text;
    }
    EXPECT_EQ(prefix, c.prefix) << c.text;
    EXPECT_EQ(console.output(), c.output) << c.text;
  }
}

// The prompt repeats after a format error or a "no" and ends on a confirmed address, an empty line
// or the end of input. An address that was declined and then left still returns 0, with newIP4
// back at the old value, so use CompareIPs to learn whether anything changed.
TEST(ConsoleInput, GetIPv4addressAsksUntilConfirmedOrEmpty) {
  struct Case {
    const char* input;
    int result;
    const char* address;
    std::string output;
  } cases[] = {
      {"\n", -1, "10.0.0.1", "Enter an IP Address (10.0.0.1): "},
      {"", -1, "10.0.0.1", "Enter an IP Address (10.0.0.1): "},
      {"192.168.1.5\ny\n", 0, "192.168.1.5",
       "Enter an IP Address (10.0.0.1): Entered: 192.168.1.5  Are you sure (y/n <enter>)? \n\r"},
      {"1.2.3\n\n", -1, "10.0.0.1",
       "Enter an IP Address (10.0.0.1): Format error? Try again! 2<3\n\rEnter an IP Address (10.0.0.1): "},
      {"1.2.3.4\nn\n\n", 0, "10.0.0.1",
       "Enter an IP Address (10.0.0.1): Entered: 1.2.3.4  Are you sure (y/n <enter>)? \n\r"
       "Enter an IP Address (10.0.0.1): "},
      {"None\ny\n", 0, "0.0.0.0",
       "Enter an IP Address (10.0.0.1): Entered: 0.0.0.0  Are you sure (y/n <enter>)? \n\r"},
  };
  for (const auto& c : cases) {
    CapturedConsole console(c.input);
    IPaddress ip{};
    int present[4] = {10, 0, 0, 1};
    std::memcpy(ip.oldIP4, present, sizeof present);
    EXPECT_EQ(GetIPv4address(&ip), c.result) << c.input;
    EXPECT_EQ(Dotted(ip.newIP4), c.address) << c.input;
    EXPECT_EQ(console.output(), c.output) << c.input;
    EXPECT_EQ(CompareIPs(&ip), std::string(c.address) != "10.0.0.1") << c.input;
  }
}

// Runs the same dialogue with 1 as the good result. The preset prefix of 255 is replaced only when
// a slash was typed, so fe80::2 keeps it and 2001:DB8:0:0::5/56 does not.
TEST(ConsoleInput, GetIPv6addressTakesThePrefixTypedAfterTheAddress) {
  struct Case {
    const char* input;
    int result;
    const char* address;
    int prefix;
    std::string output;
  } cases[] = {
      {"\n", -1, "2001:db8::40", 255, "Enter an IP Address (2001:db8::40): "},
      {"2001:DB8:0:0::5/56\ny\n", 1, "2001:db8::5", 56,
       "Enter an IP Address (2001:db8::40): ExtractIPv6addressFromString() Network 56\n\r"
       "Entered: 2001:db8::5 Are you sure (y/n <enter>)? \n\r"},
      {"fe80::2\ny\n", 1, "fe80::2", 255,
       "Enter an IP Address (2001:db8::40): Entered: fe80::2 Are you sure (y/n <enter>)? \n\r"},
      {"fe80::2\nn\n\n", 1, "2001:db8::40", 255,
       "Enter an IP Address (2001:db8::40): Entered: fe80::2 Are you sure (y/n <enter>)? \n\r"
       "Enter an IP Address (2001:db8::40): "},
  };
  for (const auto& c : cases) {
    CapturedConsole console(c.input);
    IPaddress ip{};
    inet_pton(AF_INET6, "2001:db8::40", ip.oldIP6);
    ip.netIP6 = 255;
    EXPECT_EQ(GetIPv6address(&ip), c.result) << c.input;
    EXPECT_EQ(Ipv6(ip.newIP6), c.address) << c.input;
    EXPECT_EQ(ip.netIP6, c.prefix) << c.input;
    EXPECT_EQ(console.output(), c.output) << c.input;
  }
}

// The second argument is 1 or 0, as GetEnableOrDisable returns it, and the third is the row. The
// stored number differs from the argument for a disable: 0 becomes 2.
TEST(ConsoleInput, HandleEnableOrDisableStoresTheChoice) {
  auto list = std::make_unique<ConfigParamList>();
  InitConfigFile(list.get(), "", "", FileType::ft_dnp3Data);
  HandleEnableOrDisable(list.get(), 1, 3);
  EXPECT_STREQ(list->param[3].newValue[0].stringValue, "Enable");
  EXPECT_EQ(list->param[3].newValue[0].numberValue, 1);
  EXPECT_EQ(list->param[3].newValue[0].valid, 1);
  EXPECT_EQ(list->param[3].newValues, 1);
  HandleEnableOrDisable(list.get(), 0, 3);
  EXPECT_STREQ(list->param[3].newValue[0].stringValue, "Disable");
  EXPECT_EQ(list->param[3].newValue[0].numberValue, 2);
}

// Points the shared memory globals at records owned by the fixture. TearDown must put the old
// pointers back before the members are freed, or later tests would use dead memory.
class Passwords : public ::testing::Test {
protected:
  void SetUp() override {
    savedVolatile_ = ptrCommonVolatileMemory;
    savedNonvolatile_ = ptrCommonNonvolatileMemory;
    ptrCommonVolatileMemory = volatileMemory_.get();
    ptrCommonNonvolatileMemory = nonvolatileMemory_.get();
    std::strcpy(reinterpret_cast<char*>(nonvolatileMemory_->webPassword1), "user-pw");
    std::strcpy(reinterpret_cast<char*>(nonvolatileMemory_->webPassword2), "admin-pw");
    // Starting at 5 shows that a save adds one to the counter instead of setting it to a fixed
    // value.
    volatileMemory_->writeNonvolatileDataFile = 5;
  }
  void TearDown() override {
    ptrCommonVolatileMemory = savedVolatile_;
    ptrCommonNonvolatileMemory = savedNonvolatile_;
  }
  // Stands in for typing a new value: the text is cut to 100 characters and the entry marked
  // valid.
  static void Enter(ConfigParamList* list, int row, const char* text) {
    std::snprintf(list->param[row].newValue[0].stringValue, 101, "%s", text);
    list->param[row].newValue[0].valid = 1;
  }
  std::unique_ptr<CommonVolatileMemory> volatileMemory_ = std::make_unique<CommonVolatileMemory>();
  std::unique_ptr<CommonNonvolatileMemory> nonvolatileMemory_ = std::make_unique<CommonNonvolatileMemory>();
  std::unique_ptr<ConfigParamList> list_ = std::make_unique<ConfigParamList>();
  CommonVolatileMemory* savedVolatile_ = nullptr;
  CommonNonvolatileMemory* savedNonvolatile_ = nullptr;
};

TEST_F(Passwords, AreLoadedAsTwoKeys) {
  InitConfigFile(list_.get(), "", "", FileType::ft_miscData);
  GetPasswords(list_.get());
  list_->keys = 2;
  // The rows run against the field numbers: row 0 is webPassword2, the administrator's, and row 1
  // is webPassword1.
  EXPECT_EQ(FindKeyInConfigList(list_.get(), "Administrator Password"), 0);
  EXPECT_EQ(FindKeyInConfigList(list_.get(), "User Password"), 1);
  EXPECT_STREQ(GetStringValueFromConfigList(list_.get(), 0, 0), "admin-pw");
  EXPECT_STREQ(GetStringValueFromConfigList(list_.get(), 1, 0), "user-pw");
}

// SavePasswords goes by the type given to InitConfigFile. With ftConfig even a valid entry changes
// neither the password nor the counter.
TEST_F(Passwords, AreSavedOnlyFromThePasswordList) {
  InitConfigFile(list_.get(), "", "", FileType::ftConfig);
  GetPasswords(list_.get());
  Enter(list_.get(), 0, "new-admin");
  SavePasswords(list_.get());
  EXPECT_STREQ(reinterpret_cast<char*>(nonvolatileMemory_->webPassword2), "admin-pw");
  EXPECT_EQ(volatileMemory_->writeNonvolatileDataFile, 5u);

  InitConfigFile(list_.get(), "", "", FileType::ft_miscData);
  GetPasswords(list_.get());
  SavePasswords(list_.get());
  // The counter goes from 5 to 6 although nothing was entered after InitConfigFile.
  EXPECT_EQ(volatileMemory_->writeNonvolatileDataFile, 6u);

  Enter(list_.get(), 0, "new-admin");
  Enter(list_.get(), 1, "0123456789012345678901234567890"); // 31 characters fit
  SavePasswords(list_.get());
  EXPECT_STREQ(reinterpret_cast<char*>(nonvolatileMemory_->webPassword2), "new-admin");
  EXPECT_STREQ(reinterpret_cast<char*>(nonvolatileMemory_->webPassword1), "0123456789012345678901234567890");
  // Two passwords stored by one call raise the counter once, from 6 to 7.
  EXPECT_EQ(volatileMemory_->writeNonvolatileDataFile, 7u);
}

// One character over the limit is enough to keep the old password. A cut one would lock the user
// out, since the stored text would differ from what was typed.
TEST_F(Passwords, ALongerPasswordIsRefusedNotCut) {
  InitConfigFile(list_.get(), "", "", FileType::ft_miscData);
  GetPasswords(list_.get());
  Enter(list_.get(), 1, "01234567890123456789012345678901"); // 32 characters
  CapturedConsole console;
  SavePasswords(list_.get());
  EXPECT_STREQ(reinterpret_cast<char*>(nonvolatileMemory_->webPassword1), "user-pw");
  EXPECT_STREQ(reinterpret_cast<char*>(nonvolatileMemory_->webPassword2), "admin-pw");
  EXPECT_EQ(console.output(), "\aUser Password not saved, at most 31 characters\n\r");
}

} // namespace
