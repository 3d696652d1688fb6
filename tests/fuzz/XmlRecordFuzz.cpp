// Fuzz target: arbitrary bytes as the module's XML configuration record.
// Every item the console and the factory defaults use is read, the address
// is split and joined, a few items are changed, and the record is written to
// the working copy and the import file; the import file must then read back
// with the changed items.
#include <libxml/parser.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "Console.h"
#include "DevicePath.h"
#include "FuzzRoot.h"
#include "XmlConfig.h"

namespace {

// Traps instead of using assert, so a failed condition stops the run even in a build with NDEBUG.
void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Looks for the NUL within `size` bytes only, so an unterminated buffer fails here instead of
// being read past its end.
bool Terminated(const char* text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

// The order fixes the row numbers: item i is read into row i + 1. The target below relies on row 1
// being the IPv4 address, row 2 the gateway and row 16 the short name.
constexpr const char* kItems[] = {
    kXPathIpv4Address, kXPathIpv4Gateway, kXPathDhcp,          kXPathPrimaryDns,      kXPathSecondaryDns,
    kXPathMtu,         kXPathIpv4State,   kXPathIpv6State,     kXPathIpv6Dhcp,        kXPathIpv6Address,
    kXPathIpv6Gateway, kXPathIpv6Domain,  kXPathIpv6PrimaryDns, kXPathIpv6SecondaryDns, kXPathLongName,
    kXPathShortName,   kXPathClockSync,   kXPathNtpServer,     kXPathTimeZone,        kXPathTimeOffset,
    kXPathFtpState,    kXPathHttpState,
};
constexpr int kItemCount = sizeof kItems / sizeof kItems[0];
// One past the last item (22 items, so row 23): the loops over the items never look it up or
// update it.
constexpr int kMaskRow = kItemCount + 1;

void QuietXml(void*, const char*, ...) {}

// Stands in for an operator's entry: text too long for the field is cut by snprintf, and `valid`
// marks the row as having a new value.
void Enter(ConfigParamList* list, int row, const char* text) {
  std::snprintf(list->param[row].newValue[0].stringValue, sizeof list->param[row].newValue[0].stringValue, "%s", text);
  list->param[row].newValue[0].valid = 1;
}

void CheckRows(const ConfigParamList* list) {
  for (int row = 0; row < kConfigMaxKeys; ++row) {
    Check(Terminated(list->param[row].oldValue[0].stringValue, sizeof list->param[row].oldValue[0].stringValue));
    Check(Terminated(list->param[row].newValue[0].stringValue, sizeof list->param[row].newValue[0].stringValue));
  }
}

// Reads every item into rows 1 to kItemCount.
void ReadItems(ConfigParamList* list) {
  for (int row = 1; row <= kItemCount; ++row) {
    Check(InitXmlValue(list, row, kItems[row - 1]) == 0);
    // The result is ignored because an arbitrary record may lack the item; the row must still give
    // a bounded text.
    GetXmlValue(list, row);
    Check(std::strlen(NewOrOldValue(list, row)) <= kConfigTextLength);
    OldValue(list, row);
  }
  CheckRows(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string record, working, backup;
  static bool ready = false;
  if (!ready) {
    MakeFuzzRoot("gn5xmlfuzz");
    std::filesystem::create_directories(DevicePath("/ltrx_user/pwxcr"));
    std::filesystem::create_directories(DevicePath("/home/admin/conf"));
    record = DevicePath(kXmlRecordPath);
    working = DevicePath(kXmlConsoleWritePath);
    backup = DevicePath(kXmlConsoleBackupPath);
    xmlSetGenericErrorFunc(nullptr, QuietXml);
    ready = true;
  }
  FILE* file = std::fopen(record.c_str(), "wb");
  if (file == nullptr) abort();
  // An empty input skips the write and leaves an empty record, which is a case to read too.
  if (size > 0 && std::fwrite(data, 1, size, file) != size) abort();
  std::fclose(file);

  ScriptedConsole quiet("");
  Console* previous = SetConsole(&quiet);
  static auto list = std::make_unique<ConfigParamList>();  // large: made once
  InitXmlFile(list.get(), record.c_str(), working.c_str(), backup.c_str());
  if (ReadXmlFile(list.get()) == 0) {
    ReadItems(list.get());
    SeparateIPandMask(list.get(), 1, kMaskRow);
    // CheckRows ran before the split filled this row, so its text is checked here.
    Check(Terminated(list->param[kMaskRow].oldValue[0].stringValue, kConfigTextLength + 1));
    Enter(list.get(), kMaskRow, "255.255.240.0");
    // Whether the join succeeds depends on the address in the input, so both outcomes are accepted
    // and counted below.
    const bool joined = CombineIPandMask(list.get(), 1, kMaskRow) == 1;
    Enter(list.get(), 2, "10.20.30.1");
    Enter(list.get(), 16, "fuzz & <short>");
    int changed = 0;
    for (int row = 1; row <= kItemCount; ++row) changed += UpdateXmlValue(list.get(), row);
    // Rows 2 and 16 always count, even when the record lacks those items; row 1 makes it three
    // when the join gave a new address.
    Check(changed == (joined ? 3 : 2));
    // The rows whose items were found are read back from the import file.
    bool present[kItemCount + 1] = {};
    for (int row = 1; row <= kItemCount; ++row) present[row] = list->param[row].ptrXmlNode != nullptr;
    if (WriteXmlFile(list.get()) == 0) {
      static auto again = std::make_unique<ConfigParamList>();  // large: made once
      InitXmlFile(again.get(), DevicePath(kXmlImportPath).c_str(), working.c_str(), backup.c_str());
      Check(ReadXmlFile(again.get()) == 0);
      const struct {
        int row;
        // The & and < must be escaped in the file and come back as typed.
        const char* text;
      } written[] = {{2, "10.20.30.1"}, {16, "fuzz & <short>"}};
      for (const auto& item : written) {
        if (!present[item.row]) continue;
        Check(InitXmlValue(again.get(), item.row, kItems[item.row - 1]) == 0);
        Check(GetXmlValue(again.get(), item.row) == 0);
        Check(std::strcmp(again->param[item.row].oldValue[0].stringValue, item.text) == 0);
      }
      CloseXmlFile(again.get());
    }
    // Removed even when the write failed, so no working copy is left for the next input.
    unlink(working.c_str());
  }
  CloseXmlFile(list.get());
  // `quiet` is a local object, so the former console must be back before it goes out of scope.
  SetConsole(previous);
  return 0;
}
