// The job runner against scripted bootloaders on both buses: the whole job,
// every status it can end in, the bus hand-over, aborts, reset-only and
// global jobs, the version reset, the rediscovery, and the file check that
// comes before anything is touched.
#include <csignal>
#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "UploadRunnerFixture.h"

namespace {

using boardtest::DrainQueue;
using boardtest::DriverClock;
using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;
using uploadtest::Frame;
using uploadtest::FrameKind;
using uploadtest::kSmallFirmwareRecords;
using uploadtest::SmallFirmware;
using uploadtest::UploadRunnerTest;
using Bytes = std::vector<uint8_t>;

std::string Hex(const Bytes& bytes) { return gn5sim::FrameText(bytes); }

// ------------------------------------------------------------ whole jobs

TEST_F(UploadRunnerTest, AModuleTakesTheWholeProgramAndTheJobEndsDone) {
  PostRbusJob(eUploadControl::ulc_upload);
  // Upload answers 1 for a job that was carried to an end, even a failed or aborted one, -1 for a
  // job that ended before the device was touched, and 0 when there was nothing it could start. The
  // outcome itself is in eStatus, so the tests look at both.
  EXPECT_EQ(Upload(&Job()), 1);

  EXPECT_EQ(Job().eStatus, eUploadStatus::ulst_uploadDone);
  EXPECT_EQ(Job().eFileStatus, eUploadFileStatus::ulfs_fileOk);
  EXPECT_EQ(Job().eControl, eUploadControl::ulc_idle);
  EXPECT_EQ(Job().usTotalUploadRecords, kSmallFirmwareRecords);
  EXPECT_EQ(Job().cBreakAttempts, 1);
  EXPECT_EQ(Job().cC1Attempts, 1);
  EXPECT_EQ(Job().cPicType, 0x10);
  EXPECT_EQ(Job().cBootloaderVersion, 2);
  // One break of 1 s on port A, the handshake, every record once.
  EXPECT_EQ(rbus_.breaks, 1);
  // The upper bound of 10 ms more keeps the break from being merely long enough.
  EXPECT_THAT(rbus_.breakLengthsUs, ElementsAre(testing::AllOf(testing::Ge(1000000u), testing::Lt(1010000u))));
  const std::vector<Frame> handshakes = rbus_.Frames(FrameKind::handshake);
  ASSERT_EQ(handshakes.size(), 1u);
  // The last byte brings the sum of the six to 0 in its low byte: C1 + 01 + 01 + 10 + 14 = E7, and
  // E7 + 19 = 100.
  EXPECT_EQ(Hex(handshakes[0].bytes), "C1 01 01 10 14 19");  // versions 16 and 20 as their low bytes
  EXPECT_EQ(handshakes[0].port, 1);
  EXPECT_THAT(RecordNumbers(rbus_), ElementsAre(0, 1, 2, 3, 4));
  EXPECT_THAT(rbus_.breakPorts, ElementsAre(1));
  // The bootloader is given 100 ms after each record it took.
  const std::vector<Frame> records = rbus_.Frames(FrameKind::record);
  // Measured from the end of one record to the end of the next, so the gap also holds the answer
  // and the sending time; the 100 ms are a lower bound.
  for (size_t i = 1; i < records.size(); ++i) EXPECT_GE(records[i].endUs - records[i - 1].endUs, 100000u) << i;
  EXPECT_EQ(rbus_.Image(), SmallFirmwareImage());
  const Bytes closing = rbus_.accepted.back();
  EXPECT_EQ(Hex(Bytes(closing.begin() + 28, closing.begin() + 36)), "8A 01 00 30 8A 00 E4 2F");
  EXPECT_TRUE(sensor_.frames.empty());
  // The module shows its new revision from its next poll; the buses are back.
  EXPECT_STREQ(Revision(111), "");
  EXPECT_EQ(cvm().ucBlockRbusPolling, 0);
  EXPECT_EQ(cvm().blockBatterySensorPolling, 0);
  EXPECT_EQ(cvm().reDiscoverCounter, 3) << "only a sensor upload rediscovers";
  EXPECT_THAT(DrainQueue(kDebugQueueKey),
              ElementsAre("Start Upload, Target 5 AddressMode 1 File 'fw.hex', ",
                          "continued ---, Port 1 Address 1 Type 1", "Upload Complete, Status 10"));
  EXPECT_THAT(Console(), HasSubstr("Upload() 'K' received, Handshake Complete"));
}

TEST_F(UploadRunnerTest, AJarSensorIsMarkedLoadedAndTheStringsRediscovered) {
  PostSensorJob(eUploadControl::ulc_upload);
  // Every port is found again, the last one too.
  for (uint16_t string = 2; string <= 6; ++string) MakeString(string, 2);
  // Set to something other than 0, so the zeros at the end show that the counts were cleared,
  // string 1 included.
  for (uint16_t string = 1; string <= 6; ++string) StringRecord(string).ucVtlBatStringDiscoveryCount = 5;
  JarRecord(1, 3).usVtlBatJarSensorVersion = 0x17;
  std::vector<uint16_t> statusDuring, versionDuring;
  // The scripted bootloader calls this for a record it received and sends back what it returns; an
  // empty optional is silence. It runs in the middle of Upload, which makes it the place to sample
  // the store: the marks on the sensor are to be seen during the job, not just after it.
  sensor_.record = [&](int, const Bytes&) {
    statusDuring.push_back(JarRecord(1, 3).usVtlBatJarSensorStatus);
    versionDuring.push_back(JarRecord(1, 3).usVtlBatJarSensorVersion);
    return std::optional<uint8_t>('K');
  };
  EXPECT_EQ(Upload(&Job()), 1);

  EXPECT_EQ(Job().eStatus, eUploadStatus::ulst_uploadDone);
  EXPECT_EQ(sensor_.breaks, 1);
  // The sensor bus gets a longer break than the R-Bus, 1.6 s against 1 s.
  EXPECT_THAT(sensor_.breakLengthsUs, ElementsAre(testing::AllOf(testing::Ge(1600000u), testing::Lt(1610000u))));
  const std::vector<Frame> handshakes = sensor_.Frames(FrameKind::handshake);
  ASSERT_EQ(handshakes.size(), 1u);
  // Sensor 3, type 0, hardware 14 as BCD 0x14, firmware "any"; 63 - 0x10C.
  EXPECT_EQ(Hex(handshakes[0].bytes), "C1 03 00 14 F5 33");
  EXPECT_EQ(handshakes[0].port, 1);
  EXPECT_EQ(sensor_.Image(), SmallFirmwareImage());
  EXPECT_THAT(statusDuring, Contains(static_cast<uint16_t>(JarSensorStatus::firmwareUpload)));
  EXPECT_THAT(versionDuring, Contains(0));
  // Differs from the 3 that an R-Bus job leaves in place, and with the cleared counts above shows
  // that the rediscovery was started.
  EXPECT_EQ(cvm().reDiscoverCounter, 41);
  for (uint16_t string = 1; string <= 6; ++string)
    EXPECT_EQ(StringRecord(string).ucVtlBatStringDiscoveryCount, 0) << "string " << string;
  EXPECT_EQ(cvm().blockBatterySensorPolling, 0);
  EXPECT_TRUE(rbus_.frames.empty());
}

TEST_F(UploadRunnerTest, TheSensorBlockIsRaisedAgainForEverySendAndNeverDropsToNone) {
  PostSensorJob(eUploadControl::ulc_upload);
  // Two steps below the wrap of an 8-bit counter, so the records sent here carry it past 255 and a
  // plain increment would give 0.
  cvm().blockBatterySensorPolling = 254;  // the request counts over its top
  std::vector<int> seen;
  sensor_.record = [&](int, const Bytes&) {
    seen.push_back(cvm().blockBatterySensorPolling);
    return std::optional<uint8_t>('K');
  };
  EXPECT_EQ(Upload(&Job()), 1);
  ASSERT_EQ(seen.size(), kSmallFirmwareRecords);
  // The bus owner compares the counter with the value it saw last; two equal neighbours would look
  // to it as if the request had not been renewed.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << i;
  EXPECT_THAT(seen, Not(Contains(0)));
}

TEST_F(UploadRunnerTest, ASensorOfAnotherStringIsLoadedOnItsOwnPort) {
  MakeString(3, 4);
  PostSensorJob(eUploadControl::ulc_upload);
  // Only the string is changed and the sensor number stays 3, so the port and the marked record
  // must both follow the string.
  Job().usString = 3;
  EXPECT_EQ(Upload(&Job()), 1);
  EXPECT_EQ(Job().eStatus, eUploadStatus::ulst_uploadDone);
  EXPECT_THAT(sensor_.breakPorts, ElementsAre(3));
  ASSERT_FALSE(sensor_.frames.empty());
  for (const Frame& f : sensor_.frames) EXPECT_EQ(f.port, 3);
  EXPECT_EQ(JarRecord(3, 3).usVtlBatJarSensorStatus, static_cast<uint16_t>(JarSensorStatus::firmwareUpload));
  // Sensor 3 of string 1 has the same number and must stay unmarked.
  EXPECT_NE(JarRecord(1, 3).usVtlBatJarSensorStatus, static_cast<uint16_t>(JarSensorStatus::firmwareUpload));
}

// The device needs the time after its reset to start its bootloader: the
// handshake follows the end of the reset by the waits of its kind and the
// 100 ms after every reset.
struct ResetWaitCase {
  // sendReset picks how the device is reset: 2 sends the bootloader message, 0 breaks the line.
  // waitUs is the least time from the end of that reset to the end of the handshake; the test
  // allows 100 ms more.
  const char* name;
  bool sensorBus;
  char sendReset;
  uint64_t waitUs;
};

class ResetWaitTest : public UploadRunnerTest, public testing::WithParamInterface<ResetWaitCase> {};

TEST_P(ResetWaitTest, TheHandshakeWaitsForTheBootloaderToStart) {
  const ResetWaitCase& c = GetParam();
  if (c.sensorBus) {
    PostSensorJob(eUploadControl::ulc_upload);
  } else {
    PostRbusJob(eUploadControl::ulc_upload);
  }
  // Set after the job is posted, so it replaces the value the fixture put there.
  Job().cSendReset = c.sendReset;
  EXPECT_EQ(Upload(&Job()), 1);
  EXPECT_EQ(Job().eStatus, eUploadStatus::ulst_uploadDone);
  const uploadtest::ScriptedBootloader& line = c.sensorBus ? sensor_ : rbus_;
  const std::vector<Frame> messages = line.Frames(FrameKind::message);
  const std::vector<Frame> handshakes = line.Frames(FrameKind::handshake);
  ASSERT_EQ(handshakes.size(), 1u);
  uint64_t resetEndUs = 0;
  // The wait counts from the end of the whole reset. With the message kind that is the last of
  // three messages; with a break it is the moment the line is released.
  if (c.sendReset == 2) {
    ASSERT_EQ(messages.size(), 3u);
    resetEndUs = messages.back().endUs;
  } else {
    ASSERT_EQ(line.breakEndsUs.size(), 1u);
    resetEndUs = line.breakEndsUs[0];
  }
  const uint64_t gap = handshakes[0].endUs - resetEndUs;
  EXPECT_GE(gap, c.waitUs);
  EXPECT_LT(gap, c.waitUs + 100000);
}

INSTANTIATE_TEST_SUITE_P(
    Resets, ResetWaitTest,
    testing::Values(ResetWaitCase{"SensorBootloaderMessage", true, 2, 2200000 + 100000},
                    ResetWaitCase{"SensorBreak", true, 0, 300000 + 100000},
                    ResetWaitCase{"RbusBreak", false, 0, 300000 + 100000}),
    [](const testing::TestParamInfo<ResetWaitCase>& info) { return std::string(info.param.name); });

TEST_F(UploadRunnerTest, AReBootByBootloaderMessageIsSentThreeTimes) {
  PostSensorJob(eUploadControl::ulc_reset);
  Job().cSendReset = 2;
  EXPECT_EQ(Upload(&Job()), 1);
  EXPECT_EQ(Job().eStatus, eUploadStatus::ulst_resetDone);
  EXPECT_EQ(sensor_.breaks, 0);
  const std::vector<Frame> messages = sensor_.Frames(FrameKind::message);
  ASSERT_EQ(messages.size(), 3u);
  // Compares four bytes from offset 5 on; what stands before and after them is left open here.
  for (const Frame& m : messages) EXPECT_THAT(Bytes(m.bytes.begin() + 5, m.bytes.begin() + 9), ElementsAre(1, 0, 3, 0x70));
  // A reset-only job stops after the reset and does not start a handshake.
  EXPECT_TRUE(sensor_.Frames(FrameKind::handshake).empty());
}

TEST_F(UploadRunnerTest, AResetOnlyJobBreaksTheLineOnceAndClearsTheRevision) {
  // The named file does not exist. The job must still succeed and leave the error queue empty,
  // which shows that a reset does not depend on the firmware file.
  PostRbusJob(eUploadControl::ulc_reset, "not-there.hex");
  Job().ePort = eUploadPort::ulpt_B;
  ASSERT_NE(CreateRIM(115, 6, "RIM"), kNoRow);
  SetRevision(115, "2.1");
  EXPECT_EQ(Upload(&Job()), 1);
  EXPECT_EQ(Job().eStatus, eUploadStatus::ulst_resetDone);
  EXPECT_EQ(Job().eControl, eUploadControl::ulc_idle);
  EXPECT_EQ(rbus_.breaks, 1);
  EXPECT_THAT(rbus_.breakPorts, ElementsAre(2));
  EXPECT_TRUE(rbus_.frames.empty());
  // Port B continues the numbering after the four modules of port A, so address 1 becomes 110 + 4
  // + 1 = 115. Module 111 has the same address on port A and keeps its text.
  EXPECT_STREQ(Revision(115), "") << "address 1 on port B is module 5";
  EXPECT_STREQ(Revision(111), "1.7");
  EXPECT_EQ(cvm().ucBlockRbusPolling, 0);
  EXPECT_THAT(DrainQueue(kDebugQueueKey), Contains("Upload Complete, Reset Only, Status 7"));
  EXPECT_TRUE(DrainQueue(kErrorQueueKey).empty());
  EXPECT_THAT(Console(), HasSubstr("Sent Reset - Target 5, Port 2, Address 1, Type 1"));
}

TEST_F(UploadRunnerTest, AGlobalJobAwaitsNoAnswerAndEndsAfterTheLastRecord) {
  PostRbusJob(eUploadControl::ulc_upload);
  Job().eAddressMode = eUploadAddressMode::ulam_global;
  // Neither the handshake nor a record is answered. For an addressed job this would be a dead
  // device; a global job has to go on regardless and send its five records once each.
  rbus_.handshake = [](int) { return Bytes{}; };
  rbus_.record = [](int, const Bytes&) { return std::optional<uint8_t>(); };
  EXPECT_EQ(Upload(&Job()), 1);
  rbus_.Flush();
  EXPECT_EQ(Job().eStatus, eUploadStatus::ulst_uploadDone);
  const std::vector<Frame> handshakes = rbus_.Frames(FrameKind::handshake);
  ASSERT_EQ(handshakes.size(), 1u);
  // 245 takes the place of the device address in the handshake and marks it as meant for all.
  EXPECT_EQ(handshakes[0].bytes[1], 245);
  EXPECT_THAT(RecordNumbers(rbus_), ElementsAre(0, 1, 2, 3, 4));
}

TEST_F(UploadRunnerTest, AGlobalSensorJobMarksTheWholeString) {
  PostSensorJob(eUploadControl::ulc_upload);
  Job().eAddressMode = eUploadAddressMode::ulam_global;
  std::vector<uint16_t> during;
  sensor_.record = [&](int, const Bytes&) {
    // The mark goes on the string's own record and not on one sensor, and is read while records
    // are going out.
    during.push_back(StringRecord(1).usVtlBatStringStatus);
    return std::optional<uint8_t>();
  };
  EXPECT_EQ(Upload(&Job()), 1);
  EXPECT_EQ(Job().eStatus, eUploadStatus::ulst_uploadDone);
  EXPECT_EQ(sensor_.Frames(FrameKind::handshake)[0].bytes[1], 245);
  EXPECT_THAT(during, Contains(static_cast<uint16_t>(StringStatus::firmwareUpload)));
}

// ------------------------------------------------------------ handshake answers

struct HandshakeCase {
  const char* name;
  Bytes answer;                // to the first handshake; the later ones get "10 02 K"
  eUploadStatus judged;        // the status the first answer leaves
  int handshakesInFirstCycle;  // 1: the answer ends the reset cycle
};

class HandshakeAnswerTest : public UploadRunnerTest, public testing::WithParamInterface<HandshakeCase> {};

TEST_P(HandshakeAnswerTest, EachAnswerLeavesItsStatusAndALaterGoodOneStillLoads) {
  const HandshakeCase& c = GetParam();
  PostRbusJob(eUploadControl::ulc_upload);
  std::vector<eUploadStatus> statusAtHandshake;
  // The status is read when a handshake arrives, so the second entry is what the first answer left
  // behind. From the second handshake on the device answers well and the job can finish.
  rbus_.handshake = [&](int n) {
    statusAtHandshake.push_back(Job().eStatus);
    return n == 0 ? c.answer : Bytes{0x10, 0x02, 'K'};
  };
  EXPECT_EQ(Upload(&Job()), 1);
  EXPECT_EQ(Job().eStatus, eUploadStatus::ulst_uploadDone);
  ASSERT_EQ(rbus_.handshakes, 2);
  // An answer that ends the cycle costs a second break; the others are followed by another
  // handshake after the same break.
  EXPECT_EQ(rbus_.breaks, c.handshakesInFirstCycle == 1 ? 2 : 1);
  if (c.handshakesInFirstCycle != 1) {
    EXPECT_EQ(statusAtHandshake[1], c.judged);
  }
  // The handshake counter starts again with a reset cycle: two handshakes count as 2 within one
  // cycle, but as 1 when the second came after a new break.
  EXPECT_EQ(Job().cC1Attempts, c.handshakesInFirstCycle == 1 ? 1 : 2);
}

// A leading 'N' is a refusal even though the third byte is 'K', so the first byte is judged before
// the last. A wrong third byte is the one answer here that leads straight to a new reset, with 1
// handshake in the first cycle.
INSTANTIATE_TEST_SUITE_P(
    Answers, HandshakeAnswerTest,
    testing::Values(HandshakeCase{"Silence", {}, eUploadStatus::ulst_noPicType, 2},
                    HandshakeCase{"Refused", {'N', 0x02, 'K'}, eUploadStatus::ulst_chkSumErr, 2},
                    // The links hand over no byte of an answer cut short: it
                    // counts as none.
                    HandshakeCase{"TypeOnly", {0x10}, eUploadStatus::ulst_noPicType, 2},
                    HandshakeCase{"NoThirdByte", {0x10, 0x02}, eUploadStatus::ulst_noPicType, 2},
                    HandshakeCase{"NotK", {0x10, 0x02, 'X'}, eUploadStatus::ulst_respNotK, 1}),
    [](const testing::TestParamInfo<HandshakeCase>& info) { return std::string(info.param.name); });

TEST_F(UploadRunnerTest, ARefusedHandshakeIsRepeatedWithoutThePause) {
  PostRbusJob(eUploadControl::ulc_upload);
  // Handshakes 0 and 1 are refused, 2 and 3 meet silence, 4 succeeds. So h[0] to h[1] is the gap
  // after a refusal and h[4] to h[3] the gap after silence.
  rbus_.handshake = [](int n) { return n < 2 ? Bytes{'N', 0, 0} : (n < 4 ? Bytes{} : Bytes{0x10, 0x02, 'K'}); };
  EXPECT_EQ(Upload(&Job()), 1);
  const std::vector<Frame> h = rbus_.Frames(FrameKind::handshake);
  ASSERT_GE(h.size(), 5u);
  const uint64_t afterRefusal = h[1].endUs - h[0].endUs;
  const uint64_t afterSilence = h[4].endUs - h[3].endUs;
  // After a refusal: the 50 ms before every retry and the exchange; after
  // silence the 100 ms pause as well.
  EXPECT_LT(afterRefusal, 100000u);
  EXPECT_GE(afterSilence, afterRefusal + 100000u);
}

TEST_F(UploadRunnerTest, ADeviceThatNeverAnswersEndsTheJobAfterTenResetCycles) {
  PostRbusJob(eUploadControl::ulc_upload);
  rbus_.handshake = [](int) { return Bytes{}; };
  EXPECT_EQ(Upload(&Job()), 1);
  EXPECT_EQ(Job().eStatus, eUploadStatus::ulst_noResp);
  EXPECT_EQ(Job().eControl, eUploadControl::ulc_idle);
  EXPECT_EQ(Job().cBreakAttempts, 10);
  EXPECT_EQ(Job().cC1Attempts, 10);
  EXPECT_EQ(rbus_.breaks, 10);
  // Ten handshakes in each of ten reset cycles. cC1Attempts shows 10 and not 100 because it counts
  // within the cycle.
  EXPECT_EQ(rbus_.handshakes, 100);
  EXPECT_TRUE(rbus_.Frames(FrameKind::record).empty());
  EXPECT_EQ(cvm().ucBlockRbusPolling, 0);
  EXPECT_THAT(Console(), HasSubstr("No response from Target - Upload Failed"));
}

TEST_F(UploadRunnerTest, TenRefusedHandshakesLeadToTheNextResetCycle) {
  PostRbusJob(eUploadControl::ulc_upload);
  // The first ten answers use up one cycle, so the good answer to the eleventh handshake can come
  // only after a second break.
  rbus_.handshake = [](int n) { return n < 10 ? Bytes{'N', 0, 0} : Bytes{0x10, 0x02, 'K'}; };
  EXPECT_EQ(Upload(&Job()), 1);
  EXPECT_EQ(Job().eStatus, eUploadStatus::ulst_uploadDone);
  EXPECT_EQ(rbus_.breaks, 2);
  const std::vector<Frame> h = rbus_.Frames(FrameKind::handshake);
  // The tenth refusal is followed by 2 s, the break and its waits.
  EXPECT_GT(h[10].endUs - h[9].endUs, 2000000u + 1000000u + 300000u + 100000u);
}

// ------------------------------------------------------------ record answers

struct RecordCase {
  // The answers are given to record 2 alone, one per send, and after the last of them the device
  // takes it. sendsOfRecord2 therefore includes the send that was accepted, if there was one.
  const char* name;
  std::vector<std::optional<uint8_t>> answersToRecord2;  // then 'K'
  eUploadStatus final;
  int handshakes;
  int sendsOfRecord2;
  eUploadStatus atSecondHandshake;  // when there is one
};

class RecordAnswerTest : public UploadRunnerTest, public testing::WithParamInterface<RecordCase> {};

TEST_P(RecordAnswerTest, EachAnswerIsJudgedOnItsOwn) {
  const RecordCase& c = GetParam();
  PostRbusJob(eUploadControl::ulc_upload);
  size_t given = 0;
  // The index runs on across a restart: after a new handshake the records begin at 0 again, and
  // record 2 gets the next answer in the list rather than the first. The first byte of a record is
  // its number.
  rbus_.record = [&](int, const Bytes& record) -> std::optional<uint8_t> {
    if (record[0] != 2 || given >= c.answersToRecord2.size()) return 'K';
    return c.answersToRecord2[given++];
  };
  std::vector<eUploadStatus> statusAtHandshake;
  rbus_.handshake = [&](int) {
    statusAtHandshake.push_back(Job().eStatus);
    return Bytes{0x10, 0x02, 'K'};
  };
  EXPECT_EQ(Upload(&Job()), 1);
  EXPECT_EQ(Job().eStatus, c.final);
  EXPECT_EQ(rbus_.handshakes, c.handshakes);
  const std::vector<int> numbers = RecordNumbers(rbus_);
  EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 2), c.sendsOfRecord2);
  // With a single handshake there is no second entry to read.
  if (c.handshakes > 1) {
    EXPECT_EQ(statusAtHandshake[1], c.atSecondHandshake);
  }
  // A record is never followed by the next one before it was taken.
  const std::vector<Frame> records = rbus_.Frames(FrameKind::record);
  for (size_t i = 1; i < records.size(); ++i) {
    // A step up by one means that the program moved on, which it may do only after the device took
    // the record before. A resend or a restart at 0 is no step up and is passed over. The whole
    // record is looked up among the accepted ones, not just its number.
    if (records[i].bytes[0] == records[i - 1].bytes[0] + 1) {
      const auto taken = std::find(rbus_.accepted.begin(), rbus_.accepted.end(), records[i - 1].bytes);
      EXPECT_NE(taken, rbus_.accepted.end()) << "record " << int(records[i].bytes[0]) << " sent over a refused one";
    }
  }
  EXPECT_EQ(cvm().ucBlockRbusPolling, 0);
  EXPECT_EQ(Job().eControl, eUploadControl::ulc_idle);
}

// An optional without a value is how the scripted device keeps silent.
const std::optional<uint8_t> kSilent;
const std::vector<std::optional<uint8_t>> kTenRefusals(10, 'N');
const std::vector<std::optional<uint8_t>> kTenSilences(10, kSilent);

// A restart letter costs one more handshake and one more send, 2 and 2. Three refusals are met by
// resends within the same handshake, 3 + 1 = 4 sends. Ten silences lead to a new handshake and one
// last send, 11, but ten refusals end the job after the tenth send. So silence and refusal share
// the limit of ten and differ in what follows it.
INSTANTIATE_TEST_SUITE_P(
    Answers, RecordAnswerTest,
    testing::Values(
        RecordCase{"RestartAtC1", {'R'}, eUploadStatus::ulst_uploadDone, 2, 2, eUploadStatus::ulst_uploading},
        RecordCase{"VersionRestart", {'V'}, eUploadStatus::ulst_uploadDone, 2, 2, eUploadStatus::ulst_uploading},
        RecordCase{"BootRestart", {'B'}, eUploadStatus::ulst_uploadDone, 2, 2, eUploadStatus::ulst_uploading},
        RecordCase{"UnknownLetter", {'X'}, eUploadStatus::ulst_uploadDone, 2, 2, eUploadStatus::ulst_badResp},
        RecordCase{"RefusedThenTaken", {'N', 'N', 'N'}, eUploadStatus::ulst_uploadDone, 1, 4, {}},
        RecordCase{"TenSilences", kTenSilences, eUploadStatus::ulst_uploadDone, 2, 11, eUploadStatus::ulst_noResp},
        RecordCase{"TenRefusalsFailTheJob", kTenRefusals, eUploadStatus::ulst_recN, 1, 10, {}}),
    [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

TEST_F(UploadRunnerTest, ARecordRefusedTenTimesEndsTheJobWithoutAnotherReset) {
  PostRbusJob(eUploadControl::ulc_upload);
  rbus_.record = [](int, const Bytes& record) { return std::optional<uint8_t>(record[0] == 3 ? 'N' : 'K'); };
  EXPECT_EQ(Upload(&Job()), 1);
  EXPECT_EQ(Job().eStatus, eUploadStatus::ulst_recN);
  EXPECT_EQ(rbus_.breaks, 1);
  // Record 3 goes out ten times and record 4 not at all: the job gives up instead of skipping the
  // record.
  EXPECT_THAT(RecordNumbers(rbus_), ElementsAre(0, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3));
  EXPECT_THAT(DrainQueue(kDebugQueueKey), Contains("Upload Complete, Status 105"));
}

// ------------------------------------------------------------ abort, hand-over, readiness

TEST_F(UploadRunnerTest, SettingTheJobIdleWhileRecordsGoOutAbortsIt) {
  PostSensorJob(eUploadControl::ulc_upload);
  sensor_.record = [&](int n, const Bytes&) {
    // The counter starts at 0, so the job is set idle during the third record, which is still
    // answered with 'K'. The abort is noticed before record 3 goes out.
    if (n == 2) Job().eControl = eUploadControl::ulc_idle;
    return std::optional<uint8_t>('K');
  };
  EXPECT_EQ(Upload(&Job()), 1);
  EXPECT_EQ(Job().eStatus, eUploadStatus::ulst_userAbort);
  EXPECT_THAT(RecordNumbers(sensor_), ElementsAre(0, 1, 2));
  EXPECT_EQ(sensor_.breaks, 1);
  EXPECT_EQ(cvm().blockBatterySensorPolling, 0);
  EXPECT_EQ(cvm().ucBlockRbusPolling, 0);
  // Still the value from before the job: an aborted sensor upload starts no rediscovery.
  EXPECT_EQ(cvm().reDiscoverCounter, 3);
}

TEST_F(UploadRunnerTest, AnAbortWhileARecordIsRefusedStopsTheResends) {
  PostRbusJob(eUploadControl::ulc_upload);
  rbus_.record = [&](int n, const Bytes&) -> std::optional<uint8_t> {
    // Record 0 is taken, then sends 1, 2 and 3 of the script are all record 1, refused. The idle
    // set during the last of them must stop the resends there, well short of the ten that would
    // end in ulst_recN.
    if (n == 3) Job().eControl = eUploadControl::ulc_idle;
    return n >= 1 ? 'N' : 'K';
  };
  EXPECT_EQ(Upload(&Job()), 1);
  EXPECT_EQ(Job().eStatus, eUploadStatus::ulst_userAbort);
  EXPECT_THAT(RecordNumbers(rbus_), ElementsAre(0, 1, 1, 1));
}

struct HandOverCase {
  const char* name;
  bool sensorBus;
  eUploadStatus status;
  const char* waitingLine;
};

class HandOverTest : public UploadRunnerTest, public testing::WithParamInterface<HandOverCase> {};

TEST_P(HandOverTest, AnOwnerThatKeepsTheBusEndsTheJobAfterSixtySeconds) {
  const HandOverCase& c = GetParam();
  // Neither owner confirms that it has stopped polling, so whichever bus the job asks for is not
  // handed over.
  cvm().batterySensorPollingBlocked = 0;
  cvm().ucRbusPollingBlocked = 0;
  if (c.sensorBus) {
    PostSensorJob(eUploadControl::ulc_upload);
  } else {
    PostRbusJob(eUploadControl::ulc_upload);
  }
  // The time is the driver clock's, which the sleeper moves on, so the sixty seconds are counted
  // without being spent.
  const uint32_t start = DriverClock::now;
  const uint16_t jarStatus = JarRecord(1, 3).usVtlBatJarSensorStatus;
  EXPECT_EQ(Upload(&Job()), -1);
  EXPECT_GE(DriverClock::now - start, 60000u);
  // Two seconds of room for the waits around the hand-over itself.
  EXPECT_LT(DriverClock::now - start, 62000u);
  EXPECT_EQ(Job().eStatus, c.status);
  EXPECT_EQ(Job().eControl, eUploadControl::ulc_idle);
  EXPECT_EQ(cvm().blockBatterySensorPolling, 0);
  EXPECT_EQ(cvm().ucBlockRbusPolling, 0);
  // The flag that hurries the sensor bus owner must not stay up after a failed hand-over.
  EXPECT_EQ(cvm().exitAllLoops, 0);
  std::string console = Console();
  size_t lines = 0;
  // Counts how often the waiting line occurs by searching on from one character after the last
  // hit: one line per second makes 60.
  for (size_t at = console.find(c.waitingLine); at != std::string::npos; at = console.find(c.waitingLine, at + 1))
    ++lines;
  EXPECT_EQ(lines, 60u);
  EXPECT_TRUE(sensor_.frames.empty());
  EXPECT_TRUE(rbus_.frames.empty());
  EXPECT_EQ(sensor_.breaks + rbus_.breaks, 0);
  // The sensor may be marked as loading only once the bus is won; otherwise a job that never
  // started would leave the mark standing.
  EXPECT_EQ(JarRecord(1, 3).usVtlBatJarSensorStatus, jarStatus);
}

INSTANTIATE_TEST_SUITE_P(
    Buses, HandOverTest,
    testing::Values(HandOverCase{"SensorBus", true, eUploadStatus::ulst_stopBsFail,
                                 "Waiting for Battery Sensor Polling to stop"},
                    HandOverCase{"Rbus", false, eUploadStatus::ulst_stopPbFail, "Waiting for R-Bus Polling to stop"}),
    [](const testing::TestParamInfo<HandOverCase>& info) { return std::string(info.param.name); });

// Plays a bus owner that confirms late. The board's sleeper is a plain function pointer, so the
// deadline is a static and the store is reached through the global pointer.
struct LateOwner {
  static inline uint32_t ackAfterMs = 0;
  static void Sleep(uint32_t ms) {
    bustest::BusClock::SleepMs(ms);
    // Checked after the clock has moved, so the confirmation appears during the very sleep that
    // reaches the deadline.
    if (DriverClock::slept >= ackAfterMs) ptrCommonVolatileMemory->batterySensorPollingBlocked = 1;
  }
};

TEST_F(UploadRunnerTest, TheSensorBusOwnerIsHurriedOutOfItsLoopsUntilItLetsGo) {
  cvm().batterySensorPollingBlocked = 0;
  PostSensorJob(eUploadControl::ulc_upload);
  // Relative to the time slept so far, because the fixture may already have slept.
  LateOwner::ackAfterMs = DriverClock::slept + 5000;
  SetBoardSleeper(&LateOwner::Sleep);
  std::vector<int> exitDuring;
  sensor_.record = [&](int, const Bytes&) {
    exitDuring.push_back(cvm().exitAllLoops);
    return std::optional<uint8_t>('K');
  };
  EXPECT_EQ(Upload(&Job()), 1);
  EXPECT_EQ(Job().eStatus, eUploadStatus::ulst_uploadDone);
  // The confirmation arrives at 5 s, so the line for second 4 is the last one printed.
  EXPECT_THAT(Console(), HasSubstr("Waiting for Battery Sensor Polling to stop, seconds 4"));
  EXPECT_THAT(Console(), Not(HasSubstr("seconds 5")));
  // By the time records go out the flag has to be down again.
  EXPECT_THAT(exitDuring, testing::Each(0));
}

TEST_F(UploadRunnerTest, AJobPostedBeforeTheStoreIsCompleteWaitsUntouched) {
  cvm().usVoltarisInitComplete = 0;
  PostSensorJob(eUploadControl::ulc_upload);
  const uint32_t running = cvm().uiUploadRunning;
  EXPECT_EQ(Upload(&Job()), 0);
  // The pass still counts as a sign of life, but the job is left as posted so that a later pass
  // can take it.
  EXPECT_EQ(cvm().uiUploadRunning, running + 1);
  EXPECT_EQ(Job().eControl, eUploadControl::ulc_upload);
  EXPECT_EQ(Job().eStatus, eUploadStatus::ulst_waiting);
  EXPECT_TRUE(sensor_.frames.empty());
  EXPECT_EQ(cvm().blockBatterySensorPolling, 0);
}

TEST_F(UploadRunnerTest, TheOutcomeStaysUntilTheNextJob) {
  PostRbusJob(eUploadControl::ulc_upload);
  rbus_.handshake = [](int) { return Bytes{}; };
  EXPECT_EQ(Upload(&Job()), 1);
  ASSERT_EQ(Job().eStatus, eUploadStatus::ulst_noResp);
  // The finished job is idle, so further passes find nothing to do and must not overwrite the
  // status that tells the user how it ended.
  for (int pass = 0; pass < 5; ++pass) EXPECT_EQ(Upload(&Job()), 0);
  EXPECT_EQ(Job().eStatus, eUploadStatus::ulst_noResp);
}

TEST_F(UploadRunnerTest, AnUnknownTargetEndsTheJobReported) {
  PostRbusJob(eUploadControl::ulc_upload);
  Job().eTarget = eUploadTarget::ult_none;
  // The target is rejected before a bus is chosen, yet the job is still set idle and logged; left
  // in upload it would be tried again on the next pass.
  EXPECT_EQ(Upload(&Job()), -1);
  EXPECT_EQ(Job().eStatus, eUploadStatus::ulst_unknownDevice);
  EXPECT_EQ(Job().eControl, eUploadControl::ulc_idle);
  EXPECT_THAT(DrainQueue(kErrorQueueKey),
              Contains(HasSubstr("gn5upload Failed! file 'fw.hex' status 116, target 0, string 1, sensor 1")));
}

// ------------------------------------------------------------ the file check

struct FileCase {
  const char* name;
  const char* file;
  // An empty text means that no file is written, which makes the missing file a case of its own.
  std::string text;  // written under the name unless empty
  eUploadStatus status;
  eUploadFileStatus fileStatus;
  const char* console;  // the line that ends the job on the console ("": none)
  const char* fault;    // what the error log says of the file ("": nothing)
};

class FileCheckTest : public UploadRunnerTest, public testing::WithParamInterface<FileCase> {};

TEST_P(FileCheckTest, ARefusedFileTouchesNeitherBusNorDevice) {
  const FileCase& c = GetParam();
  if (!c.text.empty()) WriteFirmware(c.file, c.text);
  cvm().batterySensorPollingBlocked = 0;  // a hand-over would be seen waiting
  PostSensorJob(eUploadControl::ulc_upload, c.file);
  const uint16_t jarStatus = JarRecord(1, 3).usVtlBatJarSensorStatus;
  EXPECT_EQ(Upload(&Job()), -1);
  EXPECT_EQ(Job().eStatus, c.status);
  EXPECT_EQ(Job().eFileStatus, c.fileStatus);
  EXPECT_EQ(Job().eControl, eUploadControl::ulc_idle);
  EXPECT_EQ(cvm().blockBatterySensorPolling, 0);
  EXPECT_THAT(Console(), Not(HasSubstr("Waiting for Battery Sensor Polling")));
  // The sensor keeps its earlier status, as nothing was sent to it.
  EXPECT_EQ(JarRecord(1, 3).usVtlBatJarSensorStatus, jarStatus);
  EXPECT_TRUE(sensor_.frames.empty());
  EXPECT_EQ(sensor_.breaks, 0);
  const std::vector<std::string> errors = DrainQueue(kErrorQueueKey);
  EXPECT_THAT(errors, Contains(HasSubstr("gn5upload Failed! file '")));
  if (*c.console != '\0') {
    EXPECT_THAT(Console(), HasSubstr(std::string("Upload() Hex file ") + c.console));
  }
  if (*c.fault != '\0') {
    EXPECT_THAT(errors, Contains(HasSubstr(std::string("ERROR - Hex File Check Failed! file '") + c.file + "'" + c.fault)));
  } else {
    EXPECT_THAT(errors, Not(Contains(HasSubstr("Hex File Check"))));
  }
  // Only a checksum error is called one.
  if (std::string(c.fault).find("checksum") == std::string::npos) {
    EXPECT_THAT(Console(), Not(HasSubstr("checksum")));
  }
}

// In the checksum row the bytes sum to 0x10 + 0x18 + 0x78 = 0xA0, so the right checksum would be
// 0x60 and not 0x55. Several other faults, such as a missing end record or an overlap, share the
// checksum status codes because the status has no value of their own; the console and the log tell
// them apart.
INSTANTIATE_TEST_SUITE_P(
    Files, FileCheckTest,
    testing::Values(
        FileCase{"Missing", "gone.hex", "", eUploadStatus::ulst_fileNotFound, eUploadFileStatus::ulfs_fileNotFound, "",
                 ""},
        FileCase{"NotAPlainName", "../fw.hex", "", eUploadStatus::ulst_fileNotFound,
                 eUploadFileStatus::ulfs_fileNotFound, "", ""},
        FileCase{"BadChecksum", "sum.hex", kResetVectorLine + ":10001800000102030405060708090A0B0C0D0E0F55\r\n" + kEndLine,
                 eUploadStatus::ulst_fileChkSumErr, eUploadFileStatus::ulfs_fileChkSumErr,
                 "contains checksum errors - Upload Aborted", " line 2: checksum error"},
        FileCase{"NotARecord", "digits.hex", kResetVectorLine + ":02001800ZZ00CE\r\n" + kEndLine,
                 eUploadStatus::ulst_fileChkSumErr, eUploadFileStatus::ulfs_fileChkSumErr,
                 "not an Intel HEX record", " line 2: not an Intel HEX record"},
        FileCase{"InterruptVector", "vec.hex", kResetVectorLine + DataLine(0x08, 8) + kEndLine,
                 eUploadStatus::ulst_badVector, eUploadFileStatus::ulfs_badVector,
                 "contains invalid interrupt vector - Upload Aborted", " line 2: data in the interrupt vector area"},
        FileCase{"NoResetVector", "novec.hex", DataLine(0x20, 16) + kEndLine, eUploadStatus::ulst_badVector,
                 eUploadFileStatus::ulfs_badVector, "contains invalid interrupt vector - Upload Aborted",
                 ": no reset vector"},
        FileCase{"NoEndRecord", "open.hex", kResetVectorLine + DataLine(0x20, 16), eUploadStatus::ulst_fileChkSumErr,
                 eUploadFileStatus::ulfs_fileChkSumErr, "no end-of-file record - Upload Aborted",
                 ": no end-of-file record"},
        FileCase{"Overlapping", "over.hex", kResetVectorLine + DataLine(0x20, 16) + DataLine(0x28, 16) + kEndLine,
                 eUploadStatus::ulst_fileChkSumErr, eUploadFileStatus::ulfs_fileChkSumErr,
                 "overlaps an earlier line - Upload Aborted", " line 3: overlaps an earlier line"},
        FileCase{"OutOfOrder", "order.hex",
                 kResetVectorLine + DataLine(0x40, 16) + DataLine(0x20, 16) + DataLine(0x60, 16) + kEndLine,
                 eUploadStatus::ulst_fileChkSumErr, eUploadFileStatus::ulfs_fileChkSumErr,
                 "starts below an earlier line - Upload Aborted", " line 3: starts below an earlier line"},
        FileCase{"AboveTheDevice", "range.hex",
                 kResetVectorLine + DataLine(0x20, 16) + HexLine(0, 4, {0x00, 0x01}) + DataLine(0x0000, 8) + kEndLine,
                 eUploadStatus::ulst_fileChkSumErr, eUploadFileStatus::ulfs_fileChkSumErr,
                 "data above the device's 64 KiB - Upload Aborted", " line 3: data above the device's 64 KiB"}),
    [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST_F(UploadRunnerTest, AFileOverTheLimitIsRefusedBeforeTheBusIsBorrowed) {
  // The added lines all repeat address 0x20 and would be refused as overlapping. That the message
  // speaks of the length shows that the size is judged before the content.
  std::string text = kResetVectorLine;
  while (text.size() <= kFirmwareFileMax) text += DataLine(0x20, 16);
  WriteFirmware("big.hex", text + kEndLine);
  PostRbusJob(eUploadControl::ulc_upload, "big.hex");
  cvm().ucRbusPollingBlocked = 0;
  EXPECT_EQ(Upload(&Job()), -1);
  EXPECT_EQ(Job().eStatus, eUploadStatus::ulst_fileChkSumErr);
  EXPECT_EQ(Job().eFileStatus, eUploadFileStatus::ulfs_fileChkSumErr);
  EXPECT_EQ(cvm().ucBlockRbusPolling, 0);
  EXPECT_THAT(Console(), Not(HasSubstr("Waiting for R-Bus Polling")));
  EXPECT_THAT(Console(), HasSubstr("Upload() Hex file longer than 100000 bytes - Upload Aborted"));
  EXPECT_THAT(Console(), Not(HasSubstr("checksum")));
  EXPECT_THAT(DrainQueue(kErrorQueueKey),
              Contains(HasSubstr("ERROR - Hex File Check Failed! file 'big.hex': longer than 100000 bytes")));
  EXPECT_EQ(rbus_.breaks, 0);
}

// ------------------------------------------------------------ the polling blocks

// The block is a counter the bus owner compares with what it saw last, and
// 0 means no block: counting past 255 skips it.
struct BlockCase {
  const char* name;
  bool sensorBus;
  uint8_t before;
  uint8_t atHandshake;  // raised once by the hand-over, and before each reset and send on the sensor bus
};

void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.name; }

class BlockCounterTest : public UploadRunnerTest, public testing::WithParamInterface<BlockCase> {};

TEST_P(BlockCounterTest, TheBlockCountsOnAndNeverDropsToNone) {
  const BlockCase& c = GetParam();
  // No block counter can hold -1, so a handshake that did not take place would be noticed.
  int seen = -1;
  if (c.sensorBus) {
    PostSensorJob(eUploadControl::ulc_upload);
    cvm().blockBatterySensorPolling = c.before;
    sensor_.handshake = [&](int) {
      seen = cvm().blockBatterySensorPolling;
      return Bytes{0x10, 0x02, 'K'};
    };
  } else {
    PostRbusJob(eUploadControl::ulc_upload);
    cvm().ucBlockRbusPolling = c.before;
    rbus_.handshake = [&](int) {
      seen = cvm().ucBlockRbusPolling;
      return Bytes{0x10, 0x02, 'K'};
    };
  }
  EXPECT_EQ(Upload(&Job()), 1);
  EXPECT_EQ(Job().eStatus, eUploadStatus::ulst_uploadDone);
  EXPECT_EQ(seen, c.atHandshake);
  // However far the counter ran, the release sets it to 0, which is what lets the owner poll
  // again.
  EXPECT_EQ(cvm().blockBatterySensorPolling, 0);
  EXPECT_EQ(cvm().ucBlockRbusPolling, 0);
}

// An R-Bus job adds one step: 254 becomes 255, and 255 becomes 1. By its handshake a sensor job
// has taken three, for the hand-over, the reset and the send: 253 goes to 254, 255 and then 1, and
// 255 goes to 1, 2 and 3.
INSTANTIATE_TEST_SUITE_P(
    Buses, BlockCounterTest,
    testing::Values(BlockCase{"RbusFromNone", false, 0, 1}, BlockCase{"RbusTo255", false, 254, 255},
                    BlockCase{"RbusPast255", false, 255, 1}, BlockCase{"SensorBusFromNone", true, 0, 3},
                    BlockCase{"SensorBusPast255", true, 253, 1}, BlockCase{"SensorBusFrom255", true, 255, 3}),
    [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// A crash in the middle of a job leaves neither bus blocked: the owners
// poll again at once instead of after their own release (20 minutes on the
// R-Bus).
TEST_F(UploadRunnerTest, TheCrashHandlerReleasesBothBusesAndTheHeartbeat) {
  // The handler runs in a forked child that shares this store.
  const std::string style = testing::GTEST_FLAG(death_test_style);
  // The fast style forks at the statement and runs it in the child. The threadsafe style would
  // start the test program anew, and the child would go through its own set-up instead of using
  // the values set below.
  testing::GTEST_FLAG(death_test_style) = "fast";
  cvm().ucBlockRbusPolling = 7;
  cvm().blockBatterySensorPolling = 9;
  cvm().uiUploadRunning = 40;
  // The handler ends its process, so it must run in a child. Its writes are visible here
  // afterwards because the store is shared memory and not a copy made by the fork.
  EXPECT_EXIT(UploadCrashHandler(SIGSEGV), testing::ExitedWithCode(1), "");
  // The flag is global to the test program and would otherwise change the tests that follow.
  testing::GTEST_FLAG(death_test_style) = style;
  EXPECT_EQ(cvm().ucBlockRbusPolling, 0);
  EXPECT_EQ(cvm().blockBatterySensorPolling, 0);
  EXPECT_EQ(cvm().uiUploadRunning, 0u);
  EXPECT_THAT(DrainQueue(kErrorQueueKey), Contains(HasSubstr("ABNORMAL TERMINATION")));
}

// ------------------------------------------------------------ the module's revision

struct RevisionCase {
  const char* name;
  uint8_t type;
  eUploadPort port;
  uint8_t address;
  uint16_t cleared;  // 0: none
};

class RevisionTest : public UploadRunnerTest, public testing::WithParamInterface<RevisionCase> {};

TEST_P(RevisionTest, TheModuleAtTheJobsPortAndAddressLosesItsRevisionText) {
  const RevisionCase& c = GetParam();
  const uint16_t entities[] = {112, 114, 116, 118, 121, 126, 131, 144};
  // The modules exist before their texts are set, and they cover both ports, so clearing the wrong
  // neighbour is noticed.
  for (uint16_t rim : {112, 114, 116, 118}) ASSERT_NE(CreateRIM(rim, 6, "RIM"), kNoRow);
  ASSERT_NE(CreateROM(121, 4, "ROM"), kNoRow);
  ASSERT_NE(CreateROM(126, 4, "ROM"), kNoRow);
  ASSERT_NE(CreateFCS(131, "FCS"), kNoRow);
  ASSERT_NE(CreateUGM(144, "UGM"), kNoRow);
  for (uint16_t e : entities) SetRevision(e, "1.0");
  Job().cTargetDeviceType = static_cast<char>(c.type);
  Job().ePort = c.port;
  Job().cTargetAddress = static_cast<char>(c.address);
  // Called directly, without an upload, since it needs no more than the job's type, port and
  // address.
  ResetRemVersion(&Job());
  // Looks at the whole list, not just at the expected module; with cleared at 0 no entity matches
  // and every text must still be there.
  for (uint16_t e : entities) EXPECT_STREQ(Revision(e), e == c.cleared ? "" : "1.0") << e;
}

// Input modules count 110 + address on port A and 114 + address on port B: address 2 gives 112 and
// 116. Address 6 on port A would come to 116 by plain addition, which is module 2 of port B, so an
// address beyond the port's range must clear nothing. The same holds for a type that has no module
// on the port.
INSTANTIATE_TEST_SUITE_P(
    Modules, RevisionTest,
    testing::Values(RevisionCase{"InputPortA", 1, eUploadPort::ulpt_A, 2, 112},
                    RevisionCase{"InputPortB", 1, eUploadPort::ulpt_B, 2, 116},
                    RevisionCase{"LastInputOfPortA", 1, eUploadPort::ulpt_A, 4, 114},
                    RevisionCase{"LastInputOfPortB", 1, eUploadPort::ulpt_B, 4, 118},
                    RevisionCase{"OutputPortA", 2, eUploadPort::ulpt_A, 1, 121},
                    RevisionCase{"OutputPortB", 2, eUploadPort::ulpt_B, 2, 126},
                    RevisionCase{"FloatSensor", 3, eUploadPort::ulpt_A, 1, 131},
                    RevisionCase{"FloatSensorHasNoPortB", 3, eUploadPort::ulpt_B, 1, 0},
                    RevisionCase{"GroundMonitorPortB", 4, eUploadPort::ulpt_B, 1, 144},
                    RevisionCase{"AddressBeyondThePort", 1, eUploadPort::ulpt_A, 6, 0},
                    RevisionCase{"ModbusInterface", 5, eUploadPort::ulpt_A, 1, 0}),
    [](const testing::TestParamInfo<RevisionCase>& info) { return std::string(info.param.name); });

TEST_F(UploadRunnerTest, TheJobsFieldsAreShownOnTheConsole) {
  PostRbusJob(eUploadControl::ulc_upload);
  // Shown before the job is run, so the numbers are those of the posted job; the enumerations are
  // printed as plain integers.
  DisplayUploadInfo(&Job());
  EXPECT_THAT(Console(), HasSubstr("file 'fw.hex', file status 2, status 2"));
  EXPECT_THAT(Console(), HasSubstr("target 5, port 1"));
}

}  // namespace
