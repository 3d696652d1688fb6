// Map: taking one key of mail.conf; reading the file when asked.
#include <cstdio>
#include <cstring>

#include "ConfigFile.h"
#include "DevicePath.h"
#include "Email.h"
#include "SharedSegments.h"

namespace {

EmailMessage settings{};
bool settingsRead = false;

// The file as parsed; large, so kept out of the stack.
ConfigParamList mailConf;

// The key's values joined by single spaces, as the console wrote a text with
// blanks in it ("" when the key or its value is missing: a console clears a
// value by writing a space).
void TakeText(const char* key, char* destination, size_t size) {
  destination[0] = '\0';
  const int row = FindKeyInConfigList(&mailConf, key);
  size_t used = 0;
  for (int v = 0; row >= 0 && v < kConfigMaxValues; ++v) {
    const char* value = GetStringValueFromConfigList(&mailConf, row, v);
    if (value == nullptr) break;
    while (*value == ' ') ++value;
    if (*value == '\0') continue;
    const int n = snprintf(destination + used, size - used, used == 0 ? "%s" : " %s", value);
    if (n < 0 || used + static_cast<size_t>(n) >= size) break;
    used += static_cast<size_t>(n);
  }
  for (size_t n = strlen(destination); n > 0 && destination[n - 1] == ' '; --n) destination[n - 1] = '\0';
}

uint8_t TakeEnabled(const char* key) {
  const int row = FindKeyInConfigList(&mailConf, key);
  return row >= 0 && GetEnabledFromConfigList(&mailConf, row, 0) ? 1 : 0;
}

}  // namespace

const EmailMessage& RefreshEmailSettings() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  const bool asked = cvm != nullptr && cvm->reinitializeEmailSettings == 1;
  if (settingsRead && !asked) return settings;
  const std::string path = DevicePath(kMailConfPath);
  const std::string backup = DevicePath(kMailConfBackupPath);
  InitConfigFile(&mailConf, path.c_str(), backup.c_str(), FileType::ftConfig);
  if (DeconstructConfigFile(&mailConf, 0) != 0) return settings;

  EmailMessage next = settings;
  next.emailEnable = TakeEnabled("emailAlarms");
  char server[kEmailText];
  TakeText("SMTPserver", server, sizeof server);
  if (server[0] != '\0') memcpy(next.serverName, server, sizeof server);
  const int portRow = FindKeyInConfigList(&mailConf, "SMTPport");
  const int port = portRow < 0 ? kConfigNoNumber : GetNumberValueFromConfigList(&mailConf, portRow, 0);
  next.serverPort = port > 0 && port <= 65535 ? static_cast<uint16_t>(port) : 25;
  for (int k = 0; k < kEmailRecipients; ++k) {
    char key[16];
    snprintf(key, sizeof key, "toAddress%d", k + 1);
    TakeText(key, next.to[k], sizeof next.to[k]);
  }
  TakeText("fromAddress", next.fromAddress, sizeof next.fromAddress);
  TakeText("toHeader", next.toHeader, sizeof next.toHeader);
  next.authEnable = TakeEnabled("authentication");
  TakeText("serverUserid", next.userName, sizeof next.userName);
  TakeText("serverPassword", next.password, sizeof next.password);
  next.tlsEnable = TakeEnabled("tlsEncryption");
  settings = next;
  if (cvm != nullptr) cvm->reinitializeEmailSettings = 0;
  settingsRead = true;
  return settings;
}

void ForgetEmailSettings() {
  settings = EmailMessage{};
  settingsRead = false;
}
