// The console screens' fixture: the store, a device root with the
// configuration folder, empty log queues, no real waits, and a run of a
// screen on typed input.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "CommonMemory.h"
#include "ConfigTestSupport.h"
#include "ConsoleScreens.h"
#include "Dnp3SettingsFile.h"
#include "InterfaceRecords.h"
#include "SharedSegments.h"
#include "StoreFixture.h"

namespace cfgtest {

inline std::vector<uint32_t>& Sleeps() {
  static std::vector<uint32_t> sleeps;
  return sleeps;
}

class ConsoleFixture : public StoreFixture<> {
protected:
  void SetUp() override {
    StoreFixture<>::SetUp();
    if (IsSkipped()) return;
    CreateLogQueues();
    InitSystemObjects();
    for (int m = 0; m < kDNP3Masters; ++m) InitMasterRecord(m);
    Sleeps().clear();
    previousSleep_ = SetConsoleSleep([](uint32_t ms) { Sleeps().push_back(ms); });
    list_ = std::make_unique<ConfigParamList>();
  }
  void TearDown() override {
    SetConsoleSleep(previousSleep_);
    StoreFixture<>::TearDown();
  }

  // What the screen printed on `input`.
  std::string Run(const std::string& input, const std::function<void()>& screen) {
    CapturedConsole console(input);
    screen();
    return console.output();
  }

  std::string Conf(const char* name) const { return DevicePath(std::string("/home/admin/conf/") + name); }
  std::string Backup(const char* name, int n) const {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".bak%02d", n);
    return DevicePath(std::string("/home/admin/conf/backup/") + name) + suffix;
  }

  CommonVolatileMemory& cvm() { return *ptrCommonVolatileMemory; }
  CommonNonvolatileMemory& nvm() { return *ptrCommonNonvolatileMemory; }

  DeviceRoot root_;
  std::unique_ptr<ConfigParamList> list_;
  ConsoleSleepFunction previousSleep_ = nullptr;
};

// The saved text without its first line, after checking that line is the
// revision header.
inline std::string WithoutHeader(const std::string& text) {
  const size_t end = text.find('\n');
  if (end == std::string::npos) return "(no header) " + text;
  const std::string header = text.substr(0, end);
  static const std::regex form(R"(#!# Revised \d\d/\d\d/\d{4},\d\d:\d\d:\d\d, by VTL GN5Config)");
  EXPECT_TRUE(std::regex_match(header, form)) << header;
  return text.substr(end + 1);
}

inline size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace cfgtest
