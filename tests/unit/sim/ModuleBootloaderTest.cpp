// The remote modules' bootloaders against the controller's own R-Bus link
// and upload sends, in the model's time: the break that starts them, the
// handshake of the link's example and records byte by byte, a whole image
// from srec_cat, the new firmware in the next poll and the fault knobs.
#include <gtest/gtest.h>

#include "BootImageFixture.h"
#include "RBusFixture.h"

namespace {

using gn5sim::BootState;
using gn5sim::ModuleType;
using rbustest::RBusTest;
using bootimage::Bytes;
using bootimage::kOpening;
using bootimage::Received;

class ModuleBootloaderTest : public RBusTest {
 protected:
  void SetUp() override {
    RBusTest::SetUp();
    if (IsSkipped()) return;
    cvm().uiUploadRunning = 1;
    Rim().hardware = 0x10;
    Rim().firmware = 0x14;
    ulc_.ePort = eUploadPort::ulpt_A;
    ulc_.eAddressMode = eUploadAddressMode::ulam_normal;
    ulc_.cMsgAddress = 1;
    ulc_.cMsgType = 1;
    ulc_.cMsgHwVersion = 0x10;
    ulc_.cMsgFwVersion = 0x14;
  }
  gn5sim::RemoteModule& Rim() { return *board().Rbus().Module(ModuleType::rim, 1); }
  void Break(uint16_t port, uint32_t ms) {
    StartRbusBreak(port);
    BoardSleepMs(ms);
    StopRbusBreak();
    BoardSleepMs(300);
  }
  Bytes Handshake() {
    InitMessage(&m_);
    StartRbusUpload(&ulc_, &m_);
    return Received(m_);
  }
  Bytes Send(const Bytes& record) {
    bootimage::LoadRecord(m_, record);
    SendRbusUploadRecord(&ulc_, &m_);
    return Received(m_);
  }
  // A poll of input module 1; its firmware revision, or -1 without a reply.
  int PolledFirmware() {
    const Message* reply = TxToAndRxFromRemote(1, 1, kRbusTypeRim, 0, 0, 1);
    return reply->error == 0 ? reply->rxBuffer[4] : -1;
  }
  std::string Control(const std::string& command) { return bootimage::Control(board(), command); }

  UploadContext ulc_{};
  Message m_{};
};

TEST_F(ModuleBootloaderTest, ABreakOf1000MsStartsTheBootloadersOfItsPortAndTheExampleHandshakeIsAnswered) {
  board().Rbus().Add(ModuleType::rim, 5);  // port 2
  Break(1, 1000);
  for (const gn5sim::RemoteModule& m : board().Rbus().Modules())
    EXPECT_EQ(m.boot.State(), m.port == 1 ? BootState::waiting : BootState::application) << m.number;
  board().Rbus().ClearHeard();
  EXPECT_EQ(Handshake(), (Bytes{0x16, 0x12, 'K'}));
  EXPECT_EQ(HeardFrames(), std::vector<std::string>{"C1 01 01 10 14 19"});
  EXPECT_EQ(Rim().boot.State(), BootState::loading);
  EXPECT_EQ(board().Rbus().Module(ModuleType::rom, 1)->boot.State(), BootState::waiting);
  EXPECT_EQ(Send(kOpening), Bytes{'K'});
}

// The records of the reset-vector example, byte for byte through the link:
// each is answered 'K' and the image holds the window and the closing data.
TEST_F(ModuleBootloaderTest, TheExampleRecordsAreTakenIntoTheImage) {
  Break(1, 1000);
  ASSERT_EQ(Handshake(), (Bytes{0x16, 0x12, 'K'}));
  board().Rbus().ClearHeard();
  for (const Bytes& record : {kOpening, bootimage::kWindow0, bootimage::kClosing}) EXPECT_EQ(Send(record), Bytes{'K'});
  ASSERT_EQ(board().Rbus().Heard().size(), 3u);
  EXPECT_EQ(board().Rbus().Heard()[1].bytes, bootimage::kWindow0);
  EXPECT_EQ(Rim().boot.Image(0, 32), Bytes(bootimage::kWindow0.begin() + 4, bootimage::kWindow0.end() - 1));
  EXPECT_EQ(Rim().boot.Image(0x1CE0, 0x1D00), Bytes(bootimage::kClosing.begin() + 4, bootimage::kClosing.end() - 1));
  EXPECT_EQ(Rim().boot.State(), BootState::application);
  EXPECT_EQ(PolledFirmware(), 0x14) << "an image without a version keeps the old one";
}

TEST_F(ModuleBootloaderTest, AShortBreakIsNoReset) {
  Break(1, 400);
  EXPECT_EQ(Rim().boot.State(), BootState::application);
  EXPECT_TRUE(Handshake().empty());
}

TEST_F(ModuleBootloaderTest, AModuleInItsBootloaderAnswersNoPollUntilItsWaitEnds) {
  EXPECT_EQ(PolledFirmware(), 0x14);
  Break(1, 1000);
  EXPECT_EQ(PolledFirmware(), -1);
  BoardSleepMs(gn5sim::kBootWaitUs / 1000);
  EXPECT_EQ(PolledFirmware(), 0x14);
  EXPECT_EQ(Rim().boot.State(), BootState::application);
}

TEST_F(ModuleBootloaderTest, InGlobalModeNothingIsAnsweredAndTheRecordsAreTaken) {
  bootimage::Firmware firmware;
  ASSERT_TRUE(bootimage::MakeFirmware(firmware));
  ulc_.eAddressMode = eUploadAddressMode::ulam_global;
  ulc_.cMsgAddress = static_cast<char>(245);
  ulc_.cMsgHwVersion = ulc_.cMsgFwVersion = static_cast<char>(245);
  Break(1, 1000);
  EXPECT_TRUE(Handshake().empty());
  for (const Bytes& record : firmware.records) {
    Send(record);
    BoardSleepMs(100);
  }
  EXPECT_EQ(board().Rbus().Heard().size(), 1 + firmware.records.size());
  EXPECT_EQ(Rim().boot.State(), BootState::application);
  bootimage::ExpectImageOfFile(Rim().boot, firmware.expected);
  EXPECT_EQ(board().Rbus().Module(ModuleType::rom, 1)->boot.recordsTaken, 0u) << "its type was not named";
}

TEST_F(ModuleBootloaderTest, AWholeImageFromSrecCatIsTakenAndTheNextPollCarriesTheNewFirmware) {
  bootimage::Firmware firmware;
  ASSERT_TRUE(bootimage::MakeFirmware(firmware));
  Break(1, 1000);
  ASSERT_EQ(Handshake(), (Bytes{0x16, 0x12, 'K'}));
  for (size_t i = 0; i < firmware.records.size(); ++i) {
    ASSERT_EQ(Send(firmware.records[i]), Bytes{'K'}) << "record " << i;
    BoardSleepMs(100);
  }
  EXPECT_EQ(Rim().boot.State(), BootState::application);
  bootimage::ExpectImageOfFile(Rim().boot, firmware.expected);
  EXPECT_EQ(PolledFirmware(), bootimage::kFileVersion);
}

TEST_F(ModuleBootloaderTest, TheVersionSettingWinsOverTheImage) {
  bootimage::Firmware firmware;
  ASSERT_TRUE(bootimage::MakeFirmware(firmware));
  Control("rbus rim 1 newfw 31");
  Break(1, 1000);
  ASSERT_EQ(Handshake(), (Bytes{0x16, 0x12, 'K'}));
  for (const Bytes& record : firmware.records) ASSERT_EQ(Send(record), Bytes{'K'});
  EXPECT_EQ(PolledFirmware(), 31);
}

// ---------------------------------------------------------------- faults

TEST_F(ModuleBootloaderTest, ASilentModuleTimesTheHandshakeOut) {
  Control("rbus rim 1 boot-silent");
  Break(1, 1000);
  EXPECT_TRUE(Handshake().empty());
  EXPECT_EQ(m_.error, kRbusTimeout);
  EXPECT_EQ(Rim().boot.State(), BootState::loading);
}

TEST_F(ModuleBootloaderTest, ARefusingModuleAnswersTheLetterItIsGiven) {
  Control("rbus rim 1 boot-refuse 2 R");
  Break(1, 1000);
  ASSERT_EQ(Handshake(), (Bytes{0x16, 0x12, 'K'}));
  EXPECT_EQ(Send(kOpening), Bytes{'R'});
  EXPECT_EQ(Send(kOpening), Bytes{'R'});
  EXPECT_EQ(Send(kOpening), Bytes{'K'});
  EXPECT_EQ(Rim().boot.recordsRefused, 2u);
}

TEST_F(ModuleBootloaderTest, ALateModuleMissesTheLinksWait) {
  Control("rbus rim 1 boot-late 100");
  Break(1, 1000);
  EXPECT_TRUE(Handshake().empty());
  EXPECT_EQ(m_.error, kRbusTimeout);
}

TEST_F(ModuleBootloaderTest, AModuleThatDoesNotSeeTheBreakKeepsAnsweringPolls) {
  Control("rbus rim 1 nobreak");
  Break(1, 1000);
  EXPECT_EQ(Rim().boot.State(), BootState::application);
  EXPECT_TRUE(Handshake().empty());
  EXPECT_EQ(PolledFirmware(), 0x14);
  EXPECT_NE(Control("rbus rim 1 boot").find("faults nobreak"), std::string::npos);
}

TEST_F(ModuleBootloaderTest, TheControlWordsEnterAndShowTheBootloader) {
  EXPECT_NE(Control("rbus rim 1 boot enter").find("boot waiting application whole address 1 type 1 hw 0x10 fw 0x14"),
            std::string::npos);
  EXPECT_NE(Control("rbus").find("bootloader"), std::string::npos);
  EXPECT_EQ(Handshake(), (Bytes{0x16, 0x12, 'K'}));
  bool ok = true;
  board().Control("rbus rim 1 image 0x10 0x10", &ok);
  EXPECT_FALSE(ok);
}

}  // namespace
