// A job-runner test: both buses set up against the in-process board on
// virtual time, a scripted bootloader on each in place of the plant, a
// firmware file in the device's firmware folder, a string of four jars, an
// input module, and the owners of both buses acknowledging a block at once.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CommonMemory.h"
#include "ConsoleCapture.h"
#include "DevicePath.h"
#include "EntityTable.h"
#include "HexFixtures.h"
#include "Logging.h"
#include "RBusLink.h"
#include "RemoteModules.h"
#include "ScriptedBootloader.h"
#include "SensorBusFixture.h"
#include "SharedSegments.h"
#include "Upload.h"
#include "UploadJob.h"

namespace uploadtest {

// A small program: the reset vector, code at 0x18 to 0x4F, a configuration
// word: the opening record, windows 0 to 2 and the closing record.
inline std::string SmallFirmware() {
  return kResetVectorLine + DataLine(0x18, 8, 0x40) + DataLine(0x20, 16, 0x50) + DataLine(0x30, 16, 0x60) +
         DataLine(0x40, 16, 0x70) + HexLine(0x400E, 0, {0x3F, 0x3F}) + kEndLine;
}
constexpr uint16_t kSmallFirmwareRecords = 5;

struct ModelUs {
  static uint32_t Read() { return static_cast<uint32_t>(bustest::BusClock::model->NowUs()); }
};

class UploadRunnerTest : public bustest::SensorBusTest {
 protected:
  void SetUp() override {
    SensorBusTest::SetUp();
    if (IsSkipped()) return;
    SetBoardUsClock(&ModelUs::Read);
    ResetRbusProgramState();
    ASSERT_EQ(RbusUARTinit(), 0);
    ResetUploadProgramState();
    bustest::BusClock::mainRunning = true;
    sensor_.port = [this] { return board().SelectBits() + 1; };
    rbus_.port = [this] { return board().RbusPort(); };
    board().Usart1().Attach(&sensor_);
    board().Usart0().Attach(&rbus_);
    std::filesystem::create_directories(DevicePath("/home/admin/firmware"));
    WriteFirmware("fw.hex", SmallFirmware());
    MakeString(1, 4);
    const uint16_t rim = CreateRIM(111, 6, "RIM");
    ASSERT_NE(rim, kNoRow);
    SetRevision(111, "1.7");
    cvm().usVoltarisInitComplete = kVoltarisInitComplete;
    cvm().reDiscoverThreshold = 40;
    cvm().reDiscoverCounter = 3;
    cvm().batterySensorPollingBlocked = 1;
    cvm().ucRbusPollingBlocked = 1;
    cvm().ulc.initialized = 0;
    UploadInit(&Job());
    boardtest::DrainQueue(kDebugQueueKey);
    boardtest::DrainQueue(kErrorQueueKey);
    capture_ = std::make_unique<CapturedConsole>();
  }
  void TearDown() override {
    capture_.reset();
    board().Usart1().Attach(&board().Bus());
    board().Usart0().Attach(&board().Rbus());
    SetBoardUsClock(nullptr);
    SensorBusTest::TearDown();
  }

 public:
  UploadContext& Job() { return cvm().ulc; }
  std::string Console() { return capture_->output(); }

  static void WriteFirmware(const std::string& name, const std::string& text) {
    std::ofstream(DevicePath("/home/admin/firmware/" + name), std::ios::binary) << text;
  }
  // The text of a module's firmware revision (its ENTITY row by key).
  static char* Revision(uint16_t entity) {
    const uint16_t key[3] = {entity, 0, 0};
    const uint16_t row = EntityFind(ptrEntPhysicalTableIndex, key);
    return row < kMaxEntities ? ptrEntityPhyObjects[row].entPhysicalFirmwareRev : nullptr;
  }
  static void SetRevision(uint16_t entity, const char* text) {
    char* revision = Revision(entity);
    ASSERT_NE(revision, nullptr);
    std::strcpy(revision, text);
  }

  // Posts a job as gn5web does.
  void PostRbusJob(eUploadControl control, const char* file = "fw.hex") {
    std::strcpy(Job().cFileName, file);
    Job().eTarget = eUploadTarget::ult_rBus;
    Job().ePort = eUploadPort::ulpt_A;
    Job().cTargetAddress = 1;
    Job().cTargetDeviceType = 1;
    Job().usHwVersion = 16;
    Job().usFwVersion = 20;
    Job().eStatus = eUploadStatus::ulst_waiting;
    Job().eFileStatus = eUploadFileStatus::ulfs_gotName;
    Job().eControl = control;
  }
  void PostSensorJob(eUploadControl control, const char* file = "fw.hex") {
    std::strcpy(Job().cFileName, file);
    Job().eTarget = eUploadTarget::ult_batSensor;
    Job().usString = 1;
    Job().usSensor = 3;
    Job().usHwVersion = 14;
    Job().usFwVersion = 245;
    Job().eStatus = eUploadStatus::ulst_waiting;
    Job().eFileStatus = eUploadFileStatus::ulfs_gotName;
    Job().eControl = control;
  }
  // The records as sent, by their number byte.
  static std::vector<int> RecordNumbers(const ScriptedBootloader& line) {
    std::vector<int> numbers;
    for (const Frame& f : line.Frames(FrameKind::record)) numbers.push_back(f.bytes[0]);
    return numbers;
  }
  // The program memory the device must hold after SmallFirmware(): the
  // bootloader's jump in place of the reset vector, bytes 4 to 23 erased,
  // the code at 0x18 to 0x4F; the configuration word lies in the protected
  // range and is not loaded.
  static std::vector<uint8_t> SmallFirmwareImage() {
    std::vector<uint8_t> bytes(kProtectedStart, 0xFF);
    const uint8_t jump[4] = {0x8A, 0x15, 0x80, 0x2E};
    std::copy(jump, jump + 4, bytes.begin());
    for (int i = 0; i < 8; ++i) bytes[0x18 + i] = static_cast<uint8_t>(0x40 + i);
    for (int i = 0; i < 16; ++i) {
      bytes[0x20 + i] = static_cast<uint8_t>(0x50 + i);
      bytes[0x30 + i] = static_cast<uint8_t>(0x60 + i);
      bytes[0x40 + i] = static_cast<uint8_t>(0x70 + i);
    }
    return bytes;
  }

  ScriptedBootloader sensor_{gn5sim::kSensorByteUs, 15000};
  ScriptedBootloader rbus_{gn5sim::kRbusModelByteUs, 5000};
  std::unique_ptr<CapturedConsole> capture_;
};

}  // namespace uploadtest
