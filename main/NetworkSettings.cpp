// The network, clock, serial-line and service items of the module's XML
// record that gn5main reads at start, forces at start, and changes for the
// web page.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "CommonMemory.h"
#include "Console.h"
#include "ConsoleInput.h"
#include "DevicePath.h"
#include "Logging.h"
#include "SharedMemory.h"
#include "Supervisor.h"
#include "Utilities.h"
#include "XmlConfig.h"

namespace {

constexpr const char* kXPathFirmwareVersion = "/configrecord/configgroup[@name='firmware']/configitem[@name='version']/value";
constexpr const char* kXPathDiscoveryState = "/configrecord/configgroup[@name='discovery']/configitem[@name='state']/value";
constexpr const char* kXPathUpnpState = "/configrecord/configgroup[@name='discovery']/configitem[@name='upnp state']/value";
constexpr const char* kXPathTelnetState = "/configrecord/configgroup[@name='telnet']/configitem[@name='state']/value";

// The items of both serial lines that the controller's design depends on:
// line 1 is the R-Bus (rows 1 to 12), line 2 the battery-sensor bus (rows 21
// to 32).
struct LineItem {
  // The group and item become the two @name parts of the item's path; line1 and line2 hold the
  // exact text that each serial line must show.
  const char* group;  // "line" or "serial command mode"
  const char* item;
  const char* line1;
  const char* line2;
};
constexpr LineItem kLineItems[] = {
    {"line", "name", "USART0 R-BUS", "USART1 Battery Sensors"},
    {"line", "interface", "RS485 Half-Duplex", "RS232"},
    {"line", "protocol", "Tunnel", "Tunnel"},
    {"line", "state", "enable", "enable"},
    {"line", "baud rate", "9600 bits per second", "2400 bits per second"},
    {"line", "parity", "None", "None"},
    {"line", "data bits", "8", "8"},
    {"line", "stop bits", "1", "1"},
    {"line", "flow control", "None", "None"},
    {"line", "threshold", "100 bytes", "100 bytes"},
    {"line", "termination", "disable", "disable"},
    {"serial command mode", "mode", "disable", "disable"},
};
constexpr int kLine1FirstRow = 1;
constexpr int kLine2FirstRow = 21;

// The list of one operation, taken from the heap for the call and released
// at its end (with the document, should one still be open).
struct ListDeleter {
  void operator()(ConfigParamList* list) const {
    // The document is reached through the list, so it has to be closed before the list is deleted.
    // unique_ptr skips this call for a null list, so a failed allocation never arrives here.
    CloseXmlFile(list);
    delete list;
  }
};
using ListHolder = std::unique_ptr<ConfigParamList, ListDeleter>;

// Hands back an empty holder, with the error already reported, when the heap has no room; callers
// must test it before use. The list comes with its three paths set but no document read.
ListHolder TakeList(const char* function) {
  ListHolder list(new (std::nothrow) ConfigParamList);
  if (!list) {
    // A failed new need not set errno, so zero is replaced by ENOMEM to keep the report
    // meaningful.
    HandleError(errno ? errno : ENOMEM, "Memory allocation", "xmlParamList", function);
    return list;
  }
  const std::string record = DevicePath(kXmlRecordPath);
  const std::string working = DevicePath(kXmlMainWritePath);
  const std::string backup = DevicePath(kXmlMainBackupPath);
  InitXmlFile(list.get(), record.c_str(), working.c_str(), backup.c_str());
  return list;
}

// Gives the row its path, then fetches the recorded text into oldValue[0], where Present() finds
// it. ReadXmlFile() must have succeeded on the list first.
void ReadItem(ConfigParamList* list, int row, const char* xpath) {
  InitXmlValue(list, row, xpath);
  GetXmlValue(list, row);
}

// The pointer leads into the list itself, so it is good only while the list lives and shows
// whatever the row holds at that moment.
const char* Present(const ConfigParamList* list, int row) { return list->param[row].oldValue[0].stringValue; }

// Fills only the row's new value, cut to the field's size if too long. The document changes with
// UpdateXmlValue(), and the stored record only with WriteXmlFile().
void SetNew(ConfigParamList* list, int row, const char* text) {
  Value& value = list->param[row].newValue[0];
  std::snprintf(value.stringValue, sizeof value.stringValue, "%s", text);
  value.valid = 1;
}

// The word may stand anywhere and in any case, so "Enabled" also counts as "enable". Null text
// gives false.
bool ContainsNoCase(const char* text, const char* word) { return text != nullptr && strcasestr(text, word) != nullptr; }

// Octets of a dotted text; those the text does not give read 0.
void Octets(const char* text, int octets[4]) {
  for (int i = 0; i < 4; ++i) octets[i] = 0;
  int parsed[4] = {0, 0, 0, 0};
  if (ExtractIPv4addressFromString(text, parsed) == 0)
    for (int i = 0; i < 4; ++i) octets[i] = parsed[i];
}

// Octets of a 32-bit value that holds the first octet in its lowest byte.
void Octets(uint32_t value, int octets[4]) {
  // For example 0x04030201 gives 1, 2, 3, 4: shifts of 0, 8, 16 and 24 bits bring each octet down
  // to the lowest byte.
  for (int i = 0; i < 4; ++i) octets[i] = static_cast<int>((value >> (8 * i)) & 0xFF);
}

uint32_t Packed(const int octets[4]) {
  // The reverse of Octets() on a value: 1, 2, 3, 4 gives 1 + 512 + 196608 + 67108864 = 67305985,
  // which is 0x04030201. The casts come before the products because a last octet of 128 or more
  // would overflow a signed int.
  return static_cast<uint32_t>(octets[0]) + static_cast<uint32_t>(octets[1]) * 256u +
         static_cast<uint32_t>(octets[2]) * 65536u + static_cast<uint32_t>(octets[3]) * 16777216u;
}

void Dotted(char* destination, size_t size, const int octets[4]) {
  std::snprintf(destination, size, "%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
}

// Address, mask or gateway: its new text from the request, the debug line,
// and whether it differs from the record.
bool ChangeAddress(ConfigParamList* list, int row, uint32_t requested, const char* what) {
  IPaddress ip{};
  Octets(Present(list, row), ip.oldIP4);
  Octets(requested, ip.newIP4);
  char text[20];
  Dotted(text, sizeof text, ip.newIP4);
  // Set even when nothing differs, because the DHCP step and CombineIPandMask() in
  // ProcessWebXmlChanges() work on the new values.
  SetNew(list, row, text);
  char line[kLogTextMax + 1];
  std::snprintf(line, sizeof line, "WebUser,Changed IPv4 %s from %d.%d.%d.%d to %d.%d.%d.%d", what, ip.oldIP4[0],
                ip.oldIP4[1], ip.oldIP4[2], ip.oldIP4[3], ip.newIP4[0], ip.newIP4[1], ip.newIP4[2], ip.newIP4[3]);
  LogDebug(line);
  ConsolePrintf("%s\n\r", line);
  return CompareIPs(&ip) != 0;
}

// Ends a web request that could not be applied: /etc back, the request
// answered, the failure on the error queue.
void AbandonWebRequest(CommonVolatileMemory* cvm) {
  MountEtc();
  // Clearing the request keeps the loop from repeating one that has just failed; it has to be made
  // again from the web page.
  cvm->updateIpv4 = 0;
  LogError("System,Error processing Web IPv4 Changes");
}

}  // namespace

// The result is 0 on every path, so it does not tell success from failure. When the list or the
// record cannot be had, the shared settings stay as they were.
int GetValuesFromXMLFile() {
  constexpr const char* kFunction = "GetValuesFromXMLFile()";
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  ListHolder list = TakeList(kFunction);
  if (!list) return 0;
  if (ReadXmlFile(list.get()) != 0) return 0;
  ConfigParamList* l = list.get();

  ReadItem(l, 1, kXPathIpv4Address);
  // The recorded address carries its mask with it. The split leaves the address in row 1 and puts
  // the mask in row 3, which is why row 3 has no read of its own.
  SeparateIPandMask(l, 1, 3);
  ReadItem(l, 2, kXPathIpv4Gateway);
  ReadItem(l, 4, kXPathDhcp);
  ReadItem(l, 5, kXPathFirmwareVersion);
  ConsolePrintf("%s Firmware version string '%s'\n\r", kFunction, Present(l, 5));
  ReadItem(l, 6, kXPathIpv4State);
  ReadItem(l, 7, kXPathClockSync);
  ReadItem(l, 8, kXPathNtpServer);
  if (cvm == nullptr) return 0;

  CopyString(cvm->linuxVersion, Present(l, 5), sizeof cvm->linuxVersion);
  cvm->ucIpv4Enabled = ContainsNoCase(Present(l, 6), "enable") ? 1 : 0;
  // NTP counts only with the network method and a server to ask.
  cvm->ucNTPenabled = ContainsNoCase(Present(l, 7), "SNTP") && Present(l, 8)[0] != '\0' ? 1 : 0;

  const struct {
    int row;
    uint32_t* packed;
    uint8_t* text;
    size_t size;
  } addresses[] = {
      {1, &cvm->ipv4IP, cvm->ipv4String, sizeof cvm->ipv4String},
      {3, &cvm->ipv4NM, cvm->ipv4NMString, sizeof cvm->ipv4NMString},
      {2, &cvm->ipv4GW, cvm->ipv4GWString, sizeof cvm->ipv4GWString},
  };
  for (const auto& a : addresses) {
    int octets[4];
    Octets(Present(l, a.row), octets);
    *a.packed = Packed(octets);
    Dotted(reinterpret_cast<char*>(a.text), a.size, octets);
  }

  ConsolePrintf("%s old dhcp string '%s'\n\r", kFunction, Present(l, 4));
  const char dhcp = ContainsNoCase(Present(l, 4), "enable") ? 1 : 0;
  cvm->ipv4DHCP = dhcp;
  // The requested setting starts equal to the recorded one, so until something writes another
  // value ProcessWebXmlChanges() finds the present DHCP choice here.
  cvm->newIpv4DHCP = dhcp;
  return 0;
}

// Gives 0 when all three services already read "disable", 1 once the record is rewritten, and -1
// when the allocation or the write fails. A failed read returns what HandleError() gives.
int AdjustXMLconfiguration() {
  constexpr const char* kFunction = "AdjustXMLconfiguration()";
  ListHolder list = TakeList(kFunction);
  if (!list) return -1;
  ConfigParamList* l = list.get();
  if (ReadXmlFile(l) != 0) return HandleError(-1, "Read Xml File", "ReadXmlFile()", kFunction);

  ReadItem(l, 1, kXPathDiscoveryState);
  ReadItem(l, 2, kXPathUpnpState);
  ReadItem(l, 3, kXPathTelnetState);
  bool allDisabled = true;
  // The match is exact, so "Disable" or a blank text also leads to a rewrite.
  for (int row = 1; row <= 3; ++row) allDisabled = allDisabled && std::strcmp(Present(l, row), "disable") == 0;
  if (allDisabled) return 0;

  UnmountEtc();
  for (int row = 1; row <= 3; ++row) {
    SetNew(l, row, "disable");
    UpdateXmlValue(l, row);
  }
  LogDebug("System,Disable Discovery and upnp");
  // The result is held back so that /etc is mounted again before the return, whether or not the
  // write succeeded.
  const int written = WriteXmlFile(l);
  MountEtc();
  return written == 0 ? 1 : -1;
}

// Returns 1 for a changed item and 0 for an equal one or a null argument, so callers can add up
// the results. It alters only the open document; the caller has to write it.
int UpdateXMLstringValue(ConfigParamList* list, int row, const char* path, const char* value) {
  if (list == nullptr || path == nullptr || value == nullptr) return 0;
  InitXmlValue(list, row, path);
  GetXmlValue(list, row);
  if (std::strcmp(Present(list, row), value) == 0) return 0;
  SetNew(list, row, value);
  UpdateXmlValue(list, row);
  return 1;
}

int AdjustXMLlineConfiguration() {
  constexpr const char* kFunction = "AdjustXMLlineConfiguration()";
  ListHolder list = TakeList(kFunction);
  if (!list) return -1;
  ConfigParamList* l = list.get();
  if (ReadXmlFile(l) != 0) return HandleError(-1, "Read Xml File", "ReadXmlFile()", kFunction);

  int changes = 0;
  for (int line = 1; line <= 2; ++line) {
    int row = line == 1 ? kLine1FirstRow : kLine2FirstRow;
    for (const LineItem& item : kLineItems) {
      char xpath[kConfigXPathSize];
      std::snprintf(xpath, sizeof xpath, "/configrecord/configgroup[@name='%s'][@instance='%d']/configitem[@name='%s']/value",
                    item.group, line, item.item);
      changes += UpdateXMLstringValue(l, row++, xpath, line == 1 ? item.line1 : item.line2);
    }
  }
  // With every item right, /etc is not touched and nothing is written, so an ordinary start leaves
  // the record alone.
  if (changes == 0) return 0;

  // A failed unmount is reported but does not stop the write; the new line settings then may not
  // outlast a restart.
  if (UnmountEtc() != 0) HandleError(-1, "Unmount /etc", "changes will not be permanent", kFunction);
  LogDebug("System,Update XML line settings");
  const int written = WriteXmlFile(l);
  MountEtc();
  return written == 0 ? 1 : -1;
}

int EnableIpv4IfDisabled() {
  constexpr const char* kFunction = "EnableIpv4IfDisabled()";
  ListHolder list = TakeList(kFunction);
  if (!list) return 0;
  ConfigParamList* l = list.get();
  if (ReadXmlFile(l) != 0) {
    HandleError(-1, "Read Xml File", "ReadXmlFile()", kFunction);
    return 0;
  }
  ReadItem(l, 1, kXPathIpv4State);
  // The comparison is exact here, while GetValuesFromXMLFile() accepts "enable" in any case and
  // inside longer text.
  if (std::strcmp(Present(l, 1), "enable") == 0) return 0;

  UnmountEtc();
  ReadItem(l, 1, kXPathIpv4State);
  SetNew(l, 1, "enable");
  UpdateXmlValue(l, 1);
  LogDebug("System,Enable IPv4");
  WriteXmlFile(l);
  MountEtc();
  return 0;
}

int ProcessWebXmlChanges() {
  constexpr const char* kFunction = "ProcessWebXmlChanges()";
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr || cvm->updateIpv4 != kUpdateIpv4Request) return 0;
  ConsolePrintf("\n\r%s Record IPv4 Changes\n\r", kFunction);

  ListHolder list = TakeList(kFunction);
  if (!list) {
    // The request stands: the next pass tries again.
    LogError("System,Error processing Web IPv4 Changes");
    return 0;
  }
  ConfigParamList* l = list.get();
  // From here on every exit must mount /etc again. The two early ones do it through
  // AbandonWebRequest(), the main path after the write.
  UnmountEtc();
  ConsolePrintf("%s Reading the XML file\n\r", kFunction);
  // A record that was not read is never written.
  if (ReadXmlFile(l) != 0) {
    AbandonWebRequest(cvm);
    return 0;
  }

  ReadItem(l, 1, kXPathIpv4Address);
  SeparateIPandMask(l, 1, 3);
  ReadItem(l, 2, kXPathIpv4Gateway);
  ReadItem(l, 4, kXPathDhcp);
  ReadItem(l, 5, kXPathIpv4State);

  bool changed = false;
  // The |= matters: a short-circuit || would skip the later calls after the first difference and
  // leave their rows without new values.
  changed |= ChangeAddress(l, 1, cvm->newIpv4IP, "Address");
  changed |= ChangeAddress(l, 3, cvm->newIpv4NM, "Netmask");
  changed |= ChangeAddress(l, 2, cvm->newIpv4GW, "Gateway");

  // Only 1 means on; any other requested value is recorded as DHCP off.
  if (cvm->newIpv4DHCP == 1) {
    SetNew(l, 4, "enable");
  } else {
    if (std::strcmp(l->param[1].newValue[0].stringValue, "0.0.0.0") == 0) {
      // DHCP off without an address would leave the controller unreachable.
      SetNew(l, 1, kFactoryIpv4Address);
      SetNew(l, 2, "192.168.2.201");
      SetNew(l, 3, "255.255.255.0");
      constexpr const char* kLine = "WebUser,Disabled DHCP with no IPV4 Address, set default IP Address";
      LogDebug(kLine);
      ConsolePrintf("%s %s\n\r", kFunction, kLine);
    }
    // Whatever the address, DHCP off is written as such.
    SetNew(l, 4, "disable");
  }
  SetNew(l, 5, "enable");

  // The fixed words take 42 characters and the terminator one more, so 64 spare bytes suffice
  // beside two texts of kConfigTextLength.
  char line[2 * kConfigTextLength + 64];
  std::snprintf(line, sizeof line, "WebUser,Changed IPv4 DHCP Server from %s to %s", Present(l, 4),
                l->param[4].newValue[0].stringValue);
  LogDebug(line);
  ConsolePrintf("%s\n\r", line);
  // Case is ignored, so a record that says "Enable" does not cost a reset when "enable" is asked
  // for.
  if (strcasecmp(Present(l, 4), l->param[4].newValue[0].stringValue) != 0) changed = true;

  // A mask that gives no prefix would put the controller on another network.
  if (CombineIPandMask(l, 1, 3) != 1) {
    HandleError(-1, "Invalid net mask", l->param[3].newValue[0].stringValue, kFunction);
    AbandonWebRequest(cvm);
    return 0;
  }
  // Row 3 is left out because CombineIPandMask() has just joined the mask to the address in row 1;
  // the record has no mask item here to update.
  for (int row : {1, 2, 4, 5}) UpdateXmlValue(l, row);

  ConsolePrintf("%s Writing the XML file and making backup\n\r", kFunction);
  BackupXmlFile(l);
  const int written = WriteXmlFile(l);
  // Cleared whether or not the write succeeded, so a failed save is not tried again on the next
  // pass.
  cvm->updateIpv4 = 0;
  MountEtc();
  // Closes the document and frees the list early; l dangles from here on and must not be used
  // below.
  list.reset();
  if (written != 0) {
    // Not saved: the settings the controller would boot with are unchanged.
    LogError("System,Error processing Web IPv4 Changes");
    return 0;
  }
  LogDebug("System,Web IPv4 Changes Saved");

  if (changed) {
    ConsolePrintf("%s Changes were made, a reset is required\n\r", kFunction);
    // Reached only after a successful write that differs from the old record; saving the same
    // settings again asks for no reset. ProcessMonitor() also stops its checks once this value is
    // set.
    cvm->uiControllerResetRequired = kControllerResetRequest;
  }
  return 0;
}
