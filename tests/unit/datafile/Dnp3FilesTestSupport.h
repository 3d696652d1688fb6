// A store and a private device root with the DNP3 folder, for the tests of
// the DNP3 settings and map files.
#pragma once
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Console.h"
#include "DataFile.h"
#include "Dnp3SettingsFile.h"
#include "FlashBackup.h"
#include "Logging.h"
#include "StoreFixture.h"
#include "TemporaryRoot.h"

// Gives each test its own device root with the DNP3 folder, on top of what StoreTest sets up, and
// puts a scripted console in place. TearDown gives the console back and removes the folder before
// the base class cleans up.
class Dnp3FilesTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be checked here.
    if (IsSkipped()) return;
    root_ = folder_.MakeDeviceRoot("gn5-dnp3files", {"/home/admin/dnp3"});
    ASSERT_FALSE(root_.empty());
    previous_ = SetConsole(&console_);
    InitLogQueues("test");
  }
  void TearDown() override {
    SetDataFileIo(nullptr);
    // Must happen before console_ is destroyed with the fixture.
    SetConsole(previous_);
    folder_.Remove();
    StoreTest::TearDown();
  }
  std::string Dnp3File(const char* name) const { return root_ + kDnp3Directory + "/" + name; }
  void WriteText(const char* name, const std::string& text) const { std::ofstream(Dnp3File(name), std::ios::binary) << text; }
  std::vector<uint8_t> FileBytes(const char* name) const {
    std::ifstream in(Dnp3File(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  TemporaryRoot folder_;
  std::string root_;
  ScriptedConsole console_{""};
  Console* previous_ = nullptr;
};
