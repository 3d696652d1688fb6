// The jar sensors' bootloaders against the controller's own sensor-bus
// driver and upload exchanges, in the model's time: the resets that start
// them, the handshake and records byte by byte, a whole image from
// srec_cat, the new firmware after it and the fault knobs.
#include <gtest/gtest.h>

#include "BootImageFixture.h"
#include "SensorBusFixture.h"

namespace {

using bustest::SensorBusTest;
using gn5sim::BootState;
using Bytes = std::vector<uint8_t>;

// Puts the sensors of port 1 into their normal state with ids assigned, then aims an upload at
// sensor 2. `job_` says whom the driver addresses and `m_` carries the request, the answer and the
// error, so a test can look at `m_.error` after a helper returned no bytes.
class SensorBootloaderTest : public SensorBusTest {
 protected:
  void SetUp() override {
    SensorBusTest::SetUp();
    // A skip in the base SetUp only leaves that function. Without this check the steps below would
    // run on a fixture that was not prepared.
    if (IsSkipped()) return;
    Latch(1);
    AssignIds(1);
    job_.usString = 1;
    job_.eAddressMode = eUploadAddressMode::ulam_normal;
    Address(2);
  }
  // The defaults are the values the handshake frame carries as 00 F5 F5. The casts keep the bit
  // pattern even where char is signed and 245 becomes negative.
  void Address(uint8_t address, uint8_t type = 0, uint8_t hardware = 245, uint8_t firmware = 245) {
    job_.cMsgAddress = static_cast<char>(address);
    job_.cMsgType = static_cast<char>(type);
    job_.cMsgHwVersion = static_cast<char>(hardware);
    job_.cMsgFwVersion = static_cast<char>(firmware);
  }
  // Holds the line for `ms` and then leaves it at rest for 300 ms, so a handshake that follows
  // never touches the end of the break.
  void Break(uint32_t ms) {
    StartBatterySensorBreak();
    BoardSleepMs(ms);
    StopBatterySensorBreak();
    BoardSleepMs(300);
  }
  // The handshake's answer bytes (none when it timed out).
  Bytes Handshake() {
    // The message is cleared first so that no error or length of an earlier exchange is taken for
    // this one's.
    InitMessage(&m_);
    StartSensorUpload(&job_, &m_);
    return m_.error == 0 ? Bytes(m_.rxBuffer, m_.rxBuffer + m_.actualRxLength) : Bytes{};
  }
  // Sends one record exactly as given, including its last byte. The record has to fit into
  // `txBuffer`. As with the handshake, an empty result means that the exchange ended in an error.
  Bytes Send(const Bytes& record) {
    InitMessage(&m_);
    std::copy(record.begin(), record.end(), m_.txBuffer);
    m_.txLength = static_cast<uint32_t>(record.size());
    SendUploadRecord(&job_, &m_);
    return m_.error == 0 ? Bytes(m_.rxBuffer, m_.rxBuffer + m_.actualRxLength) : Bytes{};
  }
  // Looks at port 1 only, the port that SetUp latched.
  BootState State(int jar) { return Sensor(1, jar).boot.State(); }
  // A refused command fails the test but does not stop it, and the failure shows both the command
  // and the answer.
  std::string Control(const std::string& command) {
    bool ok = false;
    std::string answer = board().Control(command, &ok);
    EXPECT_TRUE(ok) << command << ": " << answer;
    return answer;
  }

  UploadContext job_{};
  Message m_{};
};

// Four leading bytes, 32 data bytes and one closing byte, 37 in all. The closing 0x72 brings the
// 8-bit sum to zero: 0x9E from the head, 0xF0 from the sixteen 0xFF and 0x72 make 0x200.
const Bytes kOpening = [] {
  Bytes r = {0x00, 0x0E, 0x70, 0x20};
  r.insert(r.end(), 16, 0xFF);
  r.insert(r.end(), 16, 0x00);
  r.push_back(0x72);
  return r;
}();

TEST_F(SensorBootloaderTest, ABreakOf1600MsStartsEveryBootloaderOfThePortAndTheNamedOneAnswers) {
  Break(1600);
  for (int jar = 1; jar <= 4; ++jar) {
    EXPECT_EQ(State(jar), BootState::waiting) << jar;
    EXPECT_EQ(Sensor(1, jar).id, 0) << "a reset sensor forgets its id";
  }
  // Port 2 was not latched during the break, so its sensors run on undisturbed.
  EXPECT_EQ(Sensor(2, 1).boot.State(), BootState::application);
  // Drops the frames of the set-up, so that the list below holds the handshake alone.
  board().Bus().ClearHeard();
  EXPECT_EQ(Handshake(), (Bytes{0x16, 0x12, 'K'}));
  // 63 - (2 + 0 + 245 + 245) in 8 bits is 0x53.
  EXPECT_EQ(HeardFrames(), std::vector<std::string>{"C1 02 00 F5 F5 53"});
  // The handshake moves only the named sensor on to loading; its neighbour was reset as well but
  // keeps waiting.
  EXPECT_EQ(State(2), BootState::loading);
  EXPECT_EQ(State(1), BootState::waiting);
  EXPECT_EQ(Send(kOpening), Bytes{'K'});
}

// Neither the driver's short test nor a break of 900 ms may reset a sensor, while 1600 ms does so
// in the other tests. A sensor still in its application leaves the handshake unanswered, which the
// driver reports as no reply.
TEST_F(SensorBootloaderTest, TheShortTestsBreakIsNoReset) {
  PortShorted();
  Break(900);
  for (int jar = 1; jar <= 4; ++jar) EXPECT_EQ(State(jar), BootState::application) << jar;
  EXPECT_TRUE(Handshake().empty());
  EXPECT_EQ(m_.error, kBsErrorNoReply);
}

TEST_F(SensorBootloaderTest, TheBootloaderMessageStartsOnlyTheSensorItNames) {
  job_.cMsgAddress = 3;
  StartSensorBootloader(&job_, &m_);
  EXPECT_EQ(State(3), BootState::waiting);
  EXPECT_EQ(State(2), BootState::application);
  // Unlike a break, the message leaves the other sensors alone, so sensor 2 keeps its id.
  EXPECT_EQ(Sensor(1, 2).id, 2);
  BoardSleepMs(2200);
  // This handshake names the sensor's own hardware and firmware in BCD instead of the 245 used
  // elsewhere; both forms are answered.
  Address(3, 0, gn5sim::BootBcd(Sensor(1, 3).hardware), gn5sim::BootBcd(Sensor(1, 3).firmware));
  EXPECT_EQ(Handshake(), (Bytes{0x16, 0x12, 'K'}));
}

TEST_F(SensorBootloaderTest, TheBroadcastMessageStartsEverySensorOfThePort) {
  // 245 in the address field reaches the whole port, where a number from 1 to 4 reaches one jar.
  job_.cMsgAddress = static_cast<char>(245);
  StartSensorBootloader(&job_, &m_);
  for (int jar = 1; jar <= 4; ++jar) EXPECT_EQ(State(jar), BootState::waiting) << jar;
}

TEST_F(SensorBootloaderTest, WithoutAHandshakeTheSensorsComeBackAfterTheWaitWithoutTheirIds) {
  Break(1600);
  BoardSleepMs(gn5sim::kBootWaitUs / 1000);
  // Moving the clock alone is not relied on here: the poll lets the model act on the elapsed wait
  // before the states are read.
  board().Poll();
  for (int jar = 1; jar <= 4; ++jar) EXPECT_EQ(State(jar), BootState::application) << jar;
  // The lowest address answers the probe for sensors without an id.
  SetSensorFrame(&m_, {1, 0, 0, kBsProbe, 0}, 10);
  TxToAndRxFromSensor(&m_);
  EXPECT_EQ(m_.error, 0);
  EXPECT_EQ(m_.rxBuffer[9], Sensor(1, 1).address & 0xFF);
}

// The id is put back by hand because entering the bootloader clears it. With a matching id, the
// missing reply can only come from the bootloader state and not from an unknown address.
TEST_F(SensorBootloaderTest, ASensorInItsBootloaderAnswersNoPoll) {
  job_.cMsgAddress = 1;
  StartSensorBootloader(&job_, &m_);
  Sensor(1, 1).id = 1;  // even if it still had its id
  SetSensorFrame(&m_, {1, 0, 1, kBsReadMeasurements, 0}, kBsReplyLength);
  TxToAndRxFromSensor(&m_);
  EXPECT_EQ(m_.error, kBsErrorNoReply);
}

// A whole image, sent as gn5upload sends it after the bootloader message:
// every record is taken, the image equals srec_cat's, and the sensor comes
// back without an id and with the file's version.
TEST_F(SensorBootloaderTest, AWholeImageFromSrecCatIsTakenAndTheNewFirmwareAnswersDiscovery) {
  bootimage::Firmware firmware;
  ASSERT_TRUE(bootimage::MakeFirmware(firmware));
  ASSERT_EQ(firmware.records.size(), 233u);
  StartSensorBootloader(&job_, &m_);
  BoardSleepMs(2200);
  ASSERT_EQ(Handshake(), (Bytes{0x16, 0x12, 'K'}));
  // Each record must be acknowledged before the next one goes out, and the loop stops at the first
  // that is not, since an image with a gap would make the later checks meaningless.
  for (size_t i = 0; i < firmware.records.size(); ++i) {
    ASSERT_EQ(Send(firmware.records[i]), Bytes{'K'}) << "record " << i;
    BoardSleepMs(100);
  }
  // A reference to the live sensor, read after the last record: that record alone brings it back
  // to the application, with no further break or command.
  const gn5sim::JarSensor& sensor = Sensor(1, 2);
  EXPECT_EQ(sensor.boot.State(), BootState::application);
  EXPECT_EQ(sensor.boot.recordsTaken, 233u);
  bootimage::ExpectImageOfFile(sensor.boot, firmware.expected);
  EXPECT_EQ(sensor.firmware, bootimage::kFileVersion);
  EXPECT_EQ(sensor.id, 0);
  SetSensorFrame(&m_, {1, 0, 0, kBsProbe, 0}, 10);
  TxToAndRxFromSensor(&m_);
  ASSERT_EQ(m_.error, 0);
  EXPECT_EQ(m_.rxBuffer[1], bootimage::kFileVersion);
  EXPECT_EQ(m_.rxBuffer[9], sensor.address & 0xFF);
}

// ---------------------------------------------------------------- faults

TEST_F(SensorBootloaderTest, ASilentSensorNeverAnswersButStaysInItsBootloader) {
  Control("bus jar 1 2 boot-silent");
  Break(1600);
  EXPECT_TRUE(Handshake().empty());
  EXPECT_EQ(m_.error, kBsErrorNoReply);
  EXPECT_EQ(State(2), BootState::loading);
  EXPECT_TRUE(Send(kOpening).empty());
  EXPECT_EQ(Sensor(1, 2).boot.recordsTaken, 1u);
}

// The count applies to records, so the handshake is still answered with K. Two refusals use it up,
// and the same record sent a third time is accepted.
TEST_F(SensorBootloaderTest, ARefusingSensorAnswersNAsOftenAsItIsTold) {
  Control("bus jar 1 2 boot-refuse 2");
  Break(1600);
  ASSERT_EQ(Handshake(), (Bytes{0x16, 0x12, 'K'}));
  EXPECT_EQ(Send(kOpening), Bytes{'N'});
  EXPECT_EQ(Send(kOpening), Bytes{'N'});
  EXPECT_EQ(Send(kOpening), Bytes{'K'});
}

// 20 ms of delay fits into the driver's wait and 200 ms does not. The second delay is set while
// the sensor is already loading and takes effect at once.
TEST_F(SensorBootloaderTest, ALateSensorMissesTheDriversWaitAndAModeratelyLateOneDoesNot) {
  Control("bus jar 1 2 boot-late 20");
  Break(1600);
  EXPECT_EQ(Handshake(), (Bytes{0x16, 0x12, 'K'}));
  EXPECT_EQ(Send(kOpening), Bytes{'K'});
  Control("bus jar 1 2 boot-late 200");
  EXPECT_TRUE(Handshake().empty());
  EXPECT_EQ(m_.error, kBsErrorNoReply);
}

TEST_F(SensorBootloaderTest, ASensorThatDoesNotSeeTheBreakStaysInItsApplication) {
  Control("bus jar 1 2 nobreak");
  Break(1600);
  EXPECT_EQ(State(2), BootState::application);
  EXPECT_EQ(Sensor(1, 2).id, 2);
  EXPECT_EQ(State(1), BootState::waiting);
  // Sensor 1 was reset by the same break but is not the one named, so nobody answers for sensor 2.
  EXPECT_TRUE(Handshake().empty());
  Control("bus jar 1 2 revive");
  Break(1600);
  EXPECT_EQ(State(2), BootState::waiting);
}

TEST_F(SensorBootloaderTest, TheControlWordsShowTheStateAndTheImage) {
  // The control command enters the bootloader without a break or a bus message, and the id is lost
  // just the same.
  EXPECT_NE(Control("bus jar 1 2 boot enter").find("boot waiting application whole address 2"), std::string::npos);
  EXPECT_EQ(Sensor(1, 2).id, 0);
  EXPECT_NE(Control("bus").find("jar2 addressed id 0"), std::string::npos);
  EXPECT_NE(Control("bus").find("bootloader"), std::string::npos);
  ASSERT_EQ(Handshake(), (Bytes{0x16, 0x12, 'K'}));
  ASSERT_EQ(Send(kOpening), Bytes{'K'});
  uint32_t from = 0;
  Bytes bytes;
  // The end address is exclusive: 0x1D00 - 0x1CE0 is 0x20, the 32 data bytes of the opening
  // record. The comparison therefore leaves out its four leading bytes and its last one.
  ASSERT_TRUE(gn5sim::ParseImageText(Control("bus jar 1 2 image 0x1CE0 0x1D00"), &from, &bytes));
  EXPECT_EQ(from, 0x1CE0u);
  EXPECT_EQ(bytes, Bytes(kOpening.begin() + 4, kOpening.end() - 1));
  // Starts as true, so the refused command itself has to clear it.
  bool ok = true;
  board().Control("bus jar 1 2 boot-refuse x", &ok);
  EXPECT_FALSE(ok);
}

}  // namespace
