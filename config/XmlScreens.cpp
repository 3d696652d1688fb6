/*
 * Runs five console menus over an XML configuration record, all through one engine driven by
 * constant tables. A Screen names the rows to load, the items to offer and the rows to save;
 * ScreenRun loads the rows into its parameter list, then loops between showing the items and
 * acting on a number. Edits go to a row's new value in memory, so leaving with 98 discards them.
 * Save, reached by 99 after at least one edit, hands the rows on for writing. Row numbers tie the
 * tables together and must agree within a screen.
 */
#include "XmlScreens.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "Console.h"
#include "ConsoleInput.h"
#include "DevicePath.h"
#include "Logging.h"
#include "XmlConfig.h"

namespace {

// Selects the branch of ScreenRun::Edit that reads and checks a value. It also fixes the legal
// debug format: Ipv4 and NetMask pass eight integers, the others two strings, so entry and format
// must be changed together.
enum class Entry { EnableDisable, SntpManual, Dhcp, Ipv4, NetMask, Ipv6, Ipv6Prefixed, Text, Mtu };

// One menu line and the way to edit it. The text is itself a printf format that takes two strings,
// the old and the new value of the row.
struct Item {
  int number; // also the row of the item
  const char* text;
  Entry entry;
  const char* debug;
  // Chooses the notice Save prints: 0 none, 1 that a reset is needed, 2 that the menu may not show
  // the change until then either.
  int reset;
  // Entry::Text needs prompt, limit and error; Entry::Mtu uses the prompt alone and has its range
  // in the code. The branches for the other entries do not read these fields.
  const char* prompt = nullptr;
  int limit = 0;
  const char* error = nullptr;
};

struct RowPath {
  int row;
  const char* xpath;
};

struct Screen {
  const char* standby;
  const char* title;
  std::span<const RowPath> rows;
  std::span<const Item> items;
  std::span<const int> savedRows;
  bool ipv4; // splits and joins address and mask, says "the file"
  bool exitAlwaysOn99; // 99 ends the screen without changes too
  const char* writing;
  const char* savedLine;
  const char* notSavedLine;
};

// These rows hold for the IPv4 screen only. On the IPv6 screen row 1 is the state and row 3 the
// address, so uses of them must stay behind Screen::ipv4 or Entry::Dhcp.
constexpr int kAddressRow = 1, kGatewayRow = 2, kMaskRow = 3;

constexpr RowPath kNtpRows[] = {
    {1, kXPathClockSync}, {2, kXPathNtpServer}, {3, kXPathTimeZone}, {4, kXPathTimeOffset}};
constexpr Item kNtpItems[] = {
    {1, "  1 - Enable or Disable NTP %s%s\n\r", Entry::SntpManual, "User,Changed NTP from %s to %s", 1},
    {2, "  2 - Edit the NTP Server Name %s%s\n\r", Entry::Text, "User,Changed NTP Server Name from Config,old %s,new %s",
     2, "Enter new Server Name (%s) [new name <enter>]: ", 32, "\aBad name!\n\r"},
    {3, "  3 - Change Time Zone %s%s\n\r", Entry::Text, "User,Changed Time Zone from Config,old %s,new %s", 2,
     "Enter new Time Zone (%s) [time zone <enter>]: ", 32, "\aBad time zone!\n\r"},
    {4, "  4 - Change Time Offset %s%s\n\r", Entry::Text, "User,Changed Time Offset from Config,old %s,new %s", 2,
     "Enter new Time Offset (%s) [time offset <enter>]: ", 32, "\aBad time offset!\n\r"},
};
constexpr int kNtpSaved[] = {1, 2, 3, 4};

constexpr RowPath kFtpRows[] = {{1, kXPathFtpState}};
constexpr Item kFtpItems[] = {
    {1, "  1 - Enable or Disable FTP %s%s\n\r", Entry::EnableDisable, "User,Changed FTP from %s to %s", 0}};
constexpr RowPath kWebRows[] = {{1, kXPathHttpState}};
constexpr Item kWebItems[] = {{1, "  1 - Enable or Disable Lantronix Webpage %s%s\n\r", Entry::EnableDisable,
                               "User,Changed Lantronix Webpage from %s to %s", 0}};
constexpr int kOneSaved[] = {1};

constexpr RowPath kIpv6Rows[] = {{1, kXPathIpv6State},   {2, kXPathIpv6Dhcp},       {3, kXPathIpv6Address},
                                 {4, kXPathIpv6Gateway}, {5, kXPathIpv6Domain},     {6, kXPathIpv6PrimaryDns},
                                 {7, kXPathIpv6SecondaryDns}};
constexpr Item kIpv6Items[] = {
    {1, "  1 - Enable or Disable IPv6 %s%s\n\r", Entry::EnableDisable, "User,Changed IPv6 from %s to %s", 1},
    {2, "  2 - Enable or Disable IPv6 DHCP %s%s\n\r", Entry::EnableDisable, "User,Changed IPv6 DHCP from %s to %s", 1},
    {3, "  3 - Change Address %s%s\n\r", Entry::Ipv6Prefixed, "User,Changed IPv6 from %s, to %s", 1},
    {4, "  4 - Change Default Gateway %s%s\n\r", Entry::Ipv6, "User,Changed IPv6 Gateway from %s, to %s", 1},
    {5, "  5 - Change Domain %s%s\n\r", Entry::Text, "User,Changed IPv6 Domain from %s, to %s", 2,
     "Enter new Domain Name (%s) [name <enter>]: ", 32, "\aBad value!\n\r"},
    {6, "  6 - Change Primary DNS %s%s\n\r", Entry::Ipv6, "User,Changed IPv6 Primary DNS from %s, to %s", 1},
    {7, "  7 - Change Secondary DNS %s%s\n\r", Entry::Ipv6, "User,Changed IPv6 Secondary DNS from %s, to %s", 1},
};
constexpr int kIpv6Saved[] = {1, 2, 3, 4, 5, 6, 7};

// Row 3 is absent because the mask has no path of its own: SeparateIPandMask fills it from row 1
// after loading.
constexpr RowPath kIpv4Rows[] = {{1, kXPathIpv4Address}, {2, kXPathIpv4Gateway}, {4, kXPathDhcp},
                                 {5, kXPathPrimaryDns},  {6, kXPathSecondaryDns}, {7, kXPathMtu},
                                 {8, kXPathLongName},    {9, kXPathShortName},    {10, kXPathIpv4State}};
constexpr Item kIpv4Items[] = {
    {1, "   1 - Change Address %s%s\n\r", Entry::Ipv4, "User,Changed IPv4 Address from %d.%d.%d.%d to %d.%d.%d.%d", 1},
    {2, "   2 - Change Gateway Address %s%s\n\r", Entry::Ipv4,
     "User,Changed IPv4 Gateway from %d.%d.%d.%d to %d.%d.%d.%d", 1},
    {3, "   3 - Change Net Mask %s%s\n\r", Entry::NetMask, "User,Changed IPv4 Netmask from %d.%d.%d.%d to %d.%d.%d.%d",
     1},
    {4, "   4 - Change the DHCP Client state %s%s\n\r", Entry::Dhcp, "User,Changed IPv4 DHCP Server from %s to %s", 1},
    {5, "   5 - Change Primary DNS %s%s\n\r", Entry::Ipv4,
     "User,Changed IPv4 Primary DNS address from %d.%d.%d.%d to %d.%d.%d.%d", 1},
    {6, "   6 - Change Secondary DNS %s%s\n\r", Entry::Ipv4,
     "User,Changed IPv4 Secondary DNS address from %d.%d.%d.%d to %d.%d.%d.%d", 1},
    {7, "   7 - Change the MTU %s%s\n\r", Entry::Mtu, "User,Changed MTU from %s to %s", 1,
     "Enter new MTU (%s) [# <enter>]: "},
    {8, "   8 - Change the Device Long Name %s%s\n\r", Entry::Text, "User,Changed Long Name from '%s' to '%s'", 2,
     "Enter new Long Name (%s) [name <enter>]: ", 64, "\aBad value!\n\r"},
    {9, "   9 - Change the Device Short Name %s%s\n\r", Entry::Text, "User,Changed Short Name from '%s' to '%s'", 2,
     "Enter new Short Name (%s) [name <enter>]: ", 20, "\aToo Long or Bad value!\n\r"},
    {10, "  10 - Enable or Disable IPV4 %s%s\n\r", Entry::EnableDisable, "User,Changed IPv4 state from %s to %s", 1},
};
// Row 3 is left out here as well; CombineIPandMask has to merge a changed mask into row 1 before
// these rows are updated.
constexpr int kIpv4Saved[] = {1, 2, 4, 5, 6, 7, 8, 9, 10};

constexpr const char* kStandbyXml = "\n\rStandby for a moment while we process the XML file\n\r";
constexpr const char* kWritingXml = "Writing XML file and making backup, this may take a moment.\n\r";

const Screen kNtpScreen{kStandbyXml, "\n\r\nNTP Menu\n\r", kNtpRows, kNtpItems, kNtpSaved, false, false, kWritingXml,
                        "User,Exit NTP Changes Saved", "User,Exit NTP Changes Not Saved"};
const Screen kFtpScreen{kStandbyXml, "\n\r\nFTP Menu\n\r", kFtpRows, kFtpItems, kOneSaved, false, false, kWritingXml,
                        "User,Exit FTP Changes Saved", "User,Exit FTP Changes Not Saved"};
const Screen kWebScreen{kStandbyXml,
                        "\n\r\nLantronix Webpage Menu\n\r",
                        kWebRows,
                        kWebItems,
                        kOneSaved,
                        false,
                        false,
                        kWritingXml,
                        "User,Exit Lantronix Webpage Changes Saved",
                        "User,Exit Lantronix Webpage Changes Not Saved"};
const Screen kIpv6Screen{kStandbyXml, "\n\r\nIPv6 Menu\n\r", kIpv6Rows, kIpv6Items, kIpv6Saved, false, true, kWritingXml,
                         "User,Exit IPv6 Changes Saved", "User,Exit IPv6 Changes Not Saved"};
const Screen kIpv4Screen{"\n\rStandby for a moment while we process the file\n\r",
                         "\n\r\nIPv4 Menu\n\r",
                         kIpv4Rows,
                         kIpv4Items,
                         kIpv4Saved,
                         true,
                         true,
                         "Writing the file and making a backup, this may take a moment.\n\r",
                         "User,Exit IPv4 Changes Saved",
                         "User,Exit IPv4 Changes Not Saved"};

// The format comes from Item::debug and must hold exactly two %s. A line longer than 255
// characters is cut, not written past the buffer.
void PostDebug(const char* format, const char* present, const char* entered) {
  char line[256];
  std::snprintf(line, sizeof line, format, present, entered);
  LogDebug(line);
}

void PostDebug(const char* format, const int present[4], const int entered[4]) {
  char line[256];
  std::snprintf(line, sizeof line, format, present[0], present[1], present[2], present[3], entered[0], entered[1],
                entered[2], entered[3]);
  LogDebug(line);
}

// Taking the array by reference keeps its size in the type, so sizeof gives the full
// INET6_ADDRSTRLEN; with a pointer parameter it would give the pointer's size. A failed conversion
// leaves an empty string.
void Ipv6Text(const unsigned char address[16], char (&text)[INET6_ADDRSTRLEN]) {
  if (inet_ntop(AF_INET6, address, text, sizeof text) == nullptr) text[0] = '\0';
}

// One visit to one screen. The parameter list and change flags belong to the object, so abandoned
// edits do not reach the next visit. The Screen is held by reference and must outlive the run.
class ScreenRun {
public:
  explicit ScreenRun(const Screen& screen) : screen_(screen), xmlParamList(std::make_unique<ConfigParamList>()) {}

  // The file is read before its rows are fetched, and the address row must be loaded before the
  // mask can be split from it. Both ways out of the loop pass CloseXmlFile.
  void Run() {
    ConsoleWrite(screen_.standby);
    std::string record = DevicePath(kXmlRecordPath);
    std::string working = DevicePath(kXmlConsoleWritePath);
    std::string backup = DevicePath(kXmlConsoleBackupPath);
    ConfigParamList* list = xmlParamList.get();
    InitXmlFile(list, record.c_str(), working.c_str(), backup.c_str());
    ReadXmlFile(list);
    for (const RowPath& row : screen_.rows) {
      InitXmlValue(list, row.row, row.xpath);
      GetXmlValue(list, row.row);
    }
    if (screen_.ipv4) SeparateIPandMask(list, kAddressRow, kMaskRow);

    int exitMenu = 0;
    while (exitMenu == 0) {
      Show();
      FlushInput();
      int menuItem = kNoNumberEntered;
      // Asks again without redrawing the menu while no number was entered. The end-of-input test
      // below keeps this loop from spinning on a closed console.
      while (menuItem == kNoNumberEntered) {
        ConsoleWrite("Enter an item #: ");
        menuItem = GetInteger();
        // An operator who hung up leaves the screen as with 98.
        if (menuItem == kNoNumberEntered && ConsoleInputEnded()) menuItem = 98;
      }
      ConsoleWrite("\n\r");
      exitMenu = Act(menuItem);
    }
    if (exitMenu == 99 && changesMade) {
      Save();
      LogDebug(screen_.savedLine);
    } else {
      LogDebug(screen_.notSavedLine);
    }
    CloseXmlFile(list);
  }

private:
  void Show() {
    ConfigParamList* list = xmlParamList.get();
    // 255 lies outside the prefix range tested in Edit (below 128), so a prefix left from an
    // earlier edit cannot be attached to the next address.
    ip.netIP6 = 255;
    ConsolePrintf("%s\n", screen_.title);
    ConsoleWrite("item #\n\r");
    for (const Item& item : screen_.items) ConsolePrintf(item.text, OldValue(list, item.number), NewValue(list, item.number));
    ConsoleWrite("\n\r");
    if (changesMade) {
      ConsoleWrite(" 98 - Abandon Changes and Return to Main Menu\n\r");
      ConsoleWrite(" 99 - Save Changes and Return to Main Menu\n\r");
    } else {
      ConsoleWrite(" 98 - Return to Main Menu\n\r");
      if (screen_.exitAlwaysOn99) ConsoleWrite(" 99 - Return to Main Menu\n\r");
    }
    ConsoleWrite("\n\r");
  }

  // The screen's ending number (98 or 99), or 0 to show it again.
  int Act(int number) {
    if (number == 98) return 98;
    // With exitAlwaysOn99 and no changes this still returns 99, but Run then skips Save and logs
    // the not-saved line. Without the flag the menu is shown again.
    if (number == 99) return screen_.exitAlwaysOn99 || changesMade ? 99 : 0;
    for (const Item& item : screen_.items) {
      if (item.number == number) {
        Edit(item);
        return 0;
      }
    }
    ConsoleWrite(" Unknown item, Try Again!\n\r\n");
    return 0;
  }

  // Puts the text into the row's pending value, cut to the field size if too long. It does not
  // note a change; the caller does that with Changed once the whole edit is in.
  void SetNew(int row, const char* text) {
    Value& entered = xmlParamList->param[row].newValue[0];
    std::snprintf(entered.stringValue, sizeof entered.stringValue, "%s", text);
    entered.valid = 1;
  }

  void Changed(const Item& item) {
    changesMade = 1;
    resetRequired = item.reset;
  }

  // Each refused or cancelled entry returns ahead of SetNew and Changed, so the row, the flags and
  // the debug log stay as they were.
  void Edit(const Item& item) {
    ConfigParamList* list = xmlParamList.get();
    const int row = item.number;
    // A copy taken before SetNew touches the row, so the debug line can still give the earlier
    // value.
    const std::string present = NewOrOldValue(list, row);
    switch (item.entry) {
      case Entry::EnableDisable:
      case Entry::Dhcp:
      case Entry::SntpManual: {
        int choice = item.entry == Entry::SntpManual ? GetSNTPOrManual(present.c_str())
                                                      : GetEnableOrDisable(present.c_str());
        if (choice < 0) return;
        const char* text = item.entry == Entry::SntpManual ? (choice ? "SNTP" : "Manual")
                                                            : (choice ? "enable" : "disable");
        SetNew(row, text);
        // Switching DHCP on also resets address, mask and gateway, in memory until the save. The
        // IPv6 DHCP item uses EnableDisable, so it does not come here.
        if (item.entry == Entry::Dhcp && choice == 1) {
          SetNew(kAddressRow, "0.0.0.0");
          SetNew(kMaskRow, "255.255.255.0");
          SetNew(kGatewayRow, "0.0.0.0");
        }
        Changed(item);
        PostDebug(item.debug, present.c_str(), text);
        return;
      }
      case Entry::Ipv4:
      case Entry::NetMask: {
        // ip is shared by the address edits of a run; clearing it keeps numbers of a former item
        // out of this one if the text does not parse in full.
        std::memset(ip.oldIP4, 0, sizeof ip.oldIP4);
        ExtractIPv4addressFromString(present.c_str(), ip.oldIP4);
        if (GetIPv4address(&ip) != 0) return;
        char text[20];
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", ip.newIP4[0], ip.newIP4[1], ip.newIP4[2], ip.newIP4[3]);
        if (item.entry == Entry::NetMask && NetMaskPrefix(text) < 0) {
          // Only a mask of leading ones has a prefix length to store.
          ConsoleWrite("\aInvalid Net Mask!\n\r");
          return;
        }
        SetNew(row, text);
        Changed(item);
        PostDebug(item.debug, ip.oldIP4, ip.newIP4);
        return;
      }
      case Entry::Ipv6:
      case Entry::Ipv6Prefixed: {
        std::memset(ip.oldIP6, 0, sizeof ip.oldIP6);
        ExtractIPv6addressFromString(present.c_str(), ip.oldIP6, &ip.netIP6);
        // Success is 1 here, whereas GetIPv4address reports it as 0, so the two tests cannot be
        // swapped.
        if (GetIPv6address(&ip) != 1) return;
        char address[INET6_ADDRSTRLEN];
        Ipv6Text(ip.newIP6, address);
        char text[kConfigTextLength + 1];
        // A prefix of 64 on the address item is stored as the address followed by /64/0. From 128
        // up, and for gateway and DNS items, the bare address is stored.
        if (item.entry == Entry::Ipv6Prefixed && ip.netIP6 < 128)
          std::snprintf(text, sizeof text, "%s/%d/0", address, ip.netIP6);
        else
          std::snprintf(text, sizeof text, "%s", address);
        SetNew(row, text);
        Changed(item);
        PostDebug(item.debug, present.c_str(), text);
        return;
      }
      case Entry::Text: {
        ConsolePrintf(item.prompt, present.c_str());
        StringBuffer buffer{};
        int length = GetString(&buffer, 0);
        if (length < 0 || length > item.limit) {
          ConsoleWrite(item.error);
          return;
        }
        SetNew(row, buffer.line);
        Changed(item);
        PostDebug(item.debug, present.c_str(), buffer.line);
        return;
      }
      case Entry::Mtu: {
        ConsolePrintf(item.prompt, present.c_str());
        int mtu = GetInteger();
        // No entry leaves quietly, ahead of the range tests and their beep. 100 and 1500
        // themselves are accepted, and 1400 is stored as "1400 bytes", unit included.
        if (mtu == kNoNumberEntered) return;
        if (mtu > 1500) {
          ConsoleWrite("\aValue Too Big!\n\r");
          return;
        }
        if (mtu < 100) {
          ConsoleWrite("\aValue Too Small!\n\r");
          return;
        }
        char text[20];
        std::snprintf(text, sizeof text, "%d bytes", mtu);
        SetNew(row, text);
        Changed(item);
        PostDebug(item.debug, present.c_str(), text);
        return;
      }
    }
  }

  // Passes the pending rows on and writes the file only if the updates add up to at least one
  // change. The backup comes first, before the new contents are written.
  void Save() {
    ConfigParamList* list = xmlParamList.get();
    if (resetRequired == 1) ConsoleWrite("\n\rThe changes will take affect following the next reset.\n\r\n");
    if (resetRequired == 2)
      ConsoleWrite("\n\rThe changes will take affect following the next reset,\n\r  and may not appear in the menu "
                   "until then.\n\r\n");
    // Must precede the loop: the mask is not a saved row, so a mask edited alone would otherwise
    // not reach the file.
    if (screen_.ipv4) CombineIPandMask(list, kAddressRow, kMaskRow);
    int xmlChanges = 0;
    for (int row : screen_.savedRows) xmlChanges += UpdateXmlValue(list, row);
    if (xmlChanges > 0) {
      ConsoleWrite(screen_.writing);
      BackupXmlFile(list);
      WriteXmlFile(list);
    }
  }

  const Screen& screen_;
  std::unique_ptr<ConfigParamList> xmlParamList;
  IPaddress ip{};
  int changesMade = 0;
  int resetRequired = 0;
};

void RunScreen(const Screen& screen) { ScreenRun(screen).Run(); }

} // namespace

void IPv4menu() { RunScreen(kIpv4Screen); }
void IPv6menu() { RunScreen(kIpv6Screen); }
void NTPmenu() { RunScreen(kNtpScreen); }
void FTPmenu() { RunScreen(kFtpScreen); }
void LantronixWebmenu() { RunScreen(kWebScreen); }
