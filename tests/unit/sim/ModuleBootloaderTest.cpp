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
using Bytes = std::vector<uint8_t>;

// Takes input module 1 through its bootloader with the controller's own upload calls: a break on
// the line, the handshake, then the records one at a time. SetUp gives the module and the upload
// context the same address, type and versions, which the handshake sends out. Handshake and Send
// share the message m_, so each clears it first, and a test can read m_.error for the exchange
// just made. Waiting goes through BoardSleepMs, which moves the model's time.
class ModuleBootloaderTest : public RBusTest {
 protected:
  void SetUp() override {
    RBusTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be checked here
    // before the board is touched.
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
    // The pause leaves the line idle after the break before a test sends its first frame.
    BoardSleepMs(300);
  }
  // A failed exchange reads as an empty answer, so a test for silence needs no separate look at
  // the error.
  Bytes Answer() const { return m_.error == 0 ? Bytes(m_.rxBuffer, m_.rxBuffer + m_.actualRxLength) : Bytes{}; }
  Bytes Handshake() {
    InitMessage(&m_);
    StartRbusUpload(&ulc_, &m_);
    return Answer();
  }
  Bytes Send(const Bytes& record) {
    // Must come before the copy and the length, which it would otherwise wipe. The record has to
    // fit into txBuffer.
    InitMessage(&m_);
    std::copy(record.begin(), record.end(), m_.txBuffer);
    m_.txLength = static_cast<uint32_t>(record.size());
    SendRbusUploadRecord(&ulc_, &m_);
    return Answer();
  }
  // A poll of input module 1; its firmware revision, or -1 without a reply.
  int PolledFirmware() {
    const Message* reply = TxToAndRxFromRemote(1, 1, kRbusTypeRim, 0, 0, 1);
    return reply->error == 0 ? reply->rxBuffer[4] : -1;
  }
  std::string Control(const std::string& command) {
    bool ok = false;
    std::string answer = board().Control(command, &ok);
    EXPECT_TRUE(ok) << command << ": " << answer;
    return answer;
  }

  UploadContext ulc_{};
  Message m_{};
};

// A record of 37 bytes whose last one brings the low byte of the sum to zero: the first 36 add up
// to 0x108E, and 0x8E + 0x72 = 0x100.
const Bytes kOpening = [] {
  Bytes r = {0x00, 0x0E, 0x70, 0x20};
  r.insert(r.end(), 16, 0xFF);
  r.insert(r.end(), 16, 0x00);
  r.push_back(0x72);
  return r;
}();

TEST_F(ModuleBootloaderTest, ABreakOf1000MsStartsTheBootloadersOfItsPortAndTheExampleHandshakeIsAnswered) {
  // A module on the other port shows that a break on port 1 leaves port 2 in its application.
  board().Rbus().Add(ModuleType::rim, 5);  // port 2
  Break(1, 1000);
  for (const gn5sim::RemoteModule& m : board().Rbus().Modules())
    EXPECT_EQ(m.boot.State(), m.port == 1 ? BootState::waiting : BootState::application) << m.number;
  board().Rbus().ClearHeard();
  EXPECT_EQ(Handshake(), (Bytes{0x16, 0x12, 'K'}));
  // After 0xC1 come address, type, hardware and firmware from the upload context. The last byte
  // completes the sum to 0x100: 0xC1 + 0x01 + 0x01 + 0x10 + 0x14 = 0xE7, plus 0x19.
  EXPECT_EQ(HeardFrames(), std::vector<std::string>{"C1 01 01 10 14 19"});
  EXPECT_EQ(Rim().boot.State(), BootState::loading);
  // The output module saw the same break, but the handshake names another type, so it goes on
  // waiting.
  EXPECT_EQ(board().Rbus().Module(ModuleType::rom, 1)->boot.State(), BootState::waiting);
  EXPECT_EQ(Send(kOpening), Bytes{'K'});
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
  // The wait is kept in microseconds and the sleep takes milliseconds. With no handshake in that
  // time the module returns to its old firmware.
  BoardSleepMs(gn5sim::kBootWaitUs / 1000);
  EXPECT_EQ(PolledFirmware(), 0x14);
  EXPECT_EQ(Rim().boot.State(), BootState::application);
}

TEST_F(ModuleBootloaderTest, InGlobalModeNothingIsAnsweredAndTheRecordsAreTaken) {
  bootimage::Firmware firmware;
  ASSERT_TRUE(bootimage::MakeFirmware(firmware));
  ulc_.eAddressMode = eUploadAddressMode::ulam_global;
  // 245 does not fit a signed char, hence the cast. cMsgType stays 1, so the upload is still meant
  // for input modules only.
  ulc_.cMsgAddress = static_cast<char>(245);
  ulc_.cMsgHwVersion = ulc_.cMsgFwVersion = static_cast<char>(245);
  Break(1, 1000);
  EXPECT_TRUE(Handshake().empty());
  for (const Bytes& record : firmware.records) {
    // The empty answer is expected and dropped; the pause below spaces the records, since no reply
    // paces them.
    Send(record);
    BoardSleepMs(100);
  }
  // One frame for the handshake and one for each record.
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
  // No pause is needed between these records: each is sent only after the one before it was
  // acknowledged.
  for (const Bytes& record : firmware.records) ASSERT_EQ(Send(record), Bytes{'K'});
  EXPECT_EQ(PolledFirmware(), 31);
}

// ---------------------------------------------------------------- faults

TEST_F(ModuleBootloaderTest, ASilentModuleTimesTheHandshakeOut) {
  Control("rbus rim 1 boot-silent");
  Break(1, 1000);
  EXPECT_TRUE(Handshake().empty());
  EXPECT_EQ(m_.error, kRbusTimeout);
  // The module did take the handshake and moved on; only its answer is missing, so the link sees a
  // timeout.
  EXPECT_EQ(Rim().boot.State(), BootState::loading);
}

TEST_F(ModuleBootloaderTest, ARefusingModuleAnswersTheLetterItIsGiven) {
  Control("rbus rim 1 boot-refuse 2 R");
  Break(1, 1000);
  ASSERT_EQ(Handshake(), (Bytes{0x16, 0x12, 'K'}));
  // The same record is sent three times: two refusals use up the count and the third is taken, so
  // a refusal must not spoil the load in progress.
  EXPECT_EQ(Send(kOpening), Bytes{'R'});
  EXPECT_EQ(Send(kOpening), Bytes{'R'});
  EXPECT_EQ(Send(kOpening), Bytes{'K'});
  EXPECT_EQ(Rim().boot.recordsRefused, 2u);
}

TEST_F(ModuleBootloaderTest, ALateModuleMissesTheLinksWait) {
  Control("rbus rim 1 boot-late 100");
  Break(1, 1000);
  EXPECT_TRUE(Handshake().empty());
  // A late answer looks the same to the link as none at all.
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
  // Goes to the board directly, because the Control helper expects success and this command must
  // be refused.
  board().Control("rbus rim 1 image 0x10 0x10", &ok);
  EXPECT_FALSE(ok);
}

}  // namespace
