// Fuzz target: arbitrary key/value files as the programs take them in, and
// the console's key editor working on them. An input is a selector byte,
// the file's text, and after a zero byte the keys the operator types:
//   selector % 6 = 0: mail.conf read into zelsnmp's e-mail settings
//                  1: fwserv.conf read into gn5main's registration settings
//                  2 to 5: the editor on snmpd.conf, mail.conf, fwserv.conf
//                          or vsftpd.conf, driven by the keys.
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
#include "ConsoleScreens.h"
#include "DevicePath.h"
#include "FuzzRoot.h"
#include "Email.h"
#include "PrivateStore.h"
#include "Supervisor.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool Terminated(const char* text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

void WriteDeviceFile(const char* devicePath, const std::string& text) {
  FILE* file = std::fopen(DevicePath(devicePath).c_str(), "wb");
  if (file == nullptr) abort();
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size()) abort();
  std::fclose(file);
}

void CheckEmailSettings(const EmailMessage& m) {
  for (const char* text : {m.serverName, m.toHeader, m.userName, m.password, m.fromAddress})
    Check(Terminated(text, kEmailText));
  for (const auto& to : m.to) Check(Terminated(to, kEmailText));
  Check(m.serverPort >= 1);
  Check(m.emailEnable <= 1 && m.authEnable <= 1 && m.tlsEnable <= 1);
}

constexpr struct {
  EditorFile file;
  const char* path;
} kEditorFiles[] = {
    {EditorFile::snmp, "/home/admin/conf/snmpd.conf"},
    {EditorFile::email, kMailConfPath},
    {EditorFile::firmwareServer, kFwServConfPath},
    {EditorFile::ftp, "/home/admin/conf/vsftpd.conf"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    CreatePrivateStore();
    MakeFuzzRoot("gn5kvfuzz");
    std::filesystem::create_directories(DevicePath("/home/admin/conf"));
    ready = true;
  }
  if (size == 0) return 0;
  ClearPrivateStore();
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t zero = rest.find('\0');
  const std::string text = rest.substr(0, zero);
  const std::string keys = zero == std::string::npos ? std::string() : rest.substr(zero + 1);

  ScriptedConsole console(keys);
  Console* previous = SetConsole(&console);
  static auto list = std::make_unique<ConfigParamList>();  // large: made once
  const unsigned selector = data[0] % 6;
  if (selector == 0) {
    WriteDeviceFile(kMailConfPath, text);
    ForgetEmailSettings();
    CheckEmailSettings(RefreshEmailSettings());
  } else if (selector == 1) {
    WriteDeviceFile(kFwServConfPath, text);
    Params settings{};
    ReadFirmwareServerConfig(list.get(), &settings);
    Check(Terminated(settings.serverAddress, sizeof settings.serverAddress));
    Check(settings.enabled == 0 || settings.enabled == 1);
  } else {
    const auto& edited = kEditorFiles[selector - 2];
    WriteDeviceFile(edited.path, text);
    KeyValueEditor(list.get(), edited.file);
    Check(list->keys >= 0 && list->keys <= kConfigMaxKeys);
    // The saved file, if any, is read again whole.
    static auto again = std::make_unique<ConfigParamList>();  // large: made once
    InitConfigFile(again.get(), DevicePath(edited.path).c_str(), "", FileType::ftConfig);
    DeconstructConfigFile(again.get(), 0);
    std::filesystem::remove_all(DevicePath("/home/admin/conf/backup"));
  }
  SetConsole(previous);
  return 0;
}
