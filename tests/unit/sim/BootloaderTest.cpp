// The devices' bootloader on its own: handshakes and records built by hand
// from the record layout's examples, the answer to each, the memory image,
// the wait after a reset and the control words.
#include <gtest/gtest.h>

#include <numeric>
#include <ostream>

#include "Bootloader.h"

namespace {

using namespace gn5sim;
using Bytes = std::vector<uint8_t>;

// The parentheses choose the vector's count-and-value constructor; braces would be read as a list
// of elements.
Bytes Repeat(size_t count, uint8_t value) { return Bytes(count, value); }

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// C1, the four fields, and 63 minus their sum.
Bytes Handshake(uint8_t address, uint8_t type, uint8_t hardware, uint8_t firmware) {
  // The cast wraps modulo 256, so a sum above 63 still gives a check byte: 3, 2, 245 and 245 add
  // up to 495, and 63 - 495 = -432 becomes 80.
  return {0xC1, address, type, hardware, firmware, static_cast<uint8_t>(63 - address - type - hardware - firmware)};
}

// Number, word address, 32, the data, and the check byte that makes all 37 sum to 0.
Bytes Record(uint8_t number, uint16_t word, const Bytes& data) {
  Bytes r = Join({{number, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word), 0x20}, data});
  // The mask keeps the low byte of the sum. If that is 0, the result 0x100 wraps to 0 in the cast,
  // which is again the right check byte.
  r.push_back(static_cast<uint8_t>(0x100 - (std::accumulate(r.begin(), r.end(), 0u) & 0xFF)));
  return r;
}

// The opening record, byte for byte as the uploader sends it.
const Bytes kOpening = Join({{0x00, 0x0E, 0x70, 0x20}, Repeat(16, 0xFF), Repeat(16, 0x00), {0x72}});
// Window 0 of the file ":0800000000308A00E42F00002B" with eight bytes at 0x0018.
const Bytes kWindow0 = Record(1, 0, Join({{0x8A, 0x15, 0x80, 0x2E}, Repeat(20, 0xFF), Bytes{1, 2, 3, 4, 5, 6, 7, 8}}));
// Its closing record: the file's reset vector behind 8A 01.
const Bytes kClosing =
    Record(2, 0x0E70, Join({Repeat(16, 0xFF), Repeat(8, 0x00), {0x8A, 0x01, 0x00, 0x30, 0x8A, 0x00, 0xE4, 0x2F}}));

// Address, type, hardware and firmware, in the order of the handshake's fields. The handshakes
// below either name this device or miss it in one field.
const BootIdentity kModule{3, 2, 0x10, 0x14};

class BootloaderTest : public testing::Test {
 protected:
  // The wait for a handshake counts from this time in microseconds, so the tests of the wait add
  // to the same 1'000'000.
  void SetUp() override { boot.Enter(1'000'000, kModule); }
  // Keeps only the answer's bytes; tests that need the delay or the start of the application call
  // Frame themselves.
  Bytes Answer(const Bytes& frame) { return boot.Frame(frame).bytes; }
  // Brings the device to loading, which records need before they are looked at. 0x16 and 0x12 are
  // the type and version it reports unless a test sets others. A failed ASSERT leaves this helper
  // only, not the calling test.
  void Load() { ASSERT_EQ(Answer(Handshake(3, 2, 0x10, 0x14)), (Bytes{0x16, 0x12, 'K'})); }
  Bootloader boot;
};

TEST_F(BootloaderTest, TheHandshakeOfThePartsExampleHasItsCheckByte) {
  // 1 + 1 + 16 + 20 = 38, and 63 - 38 = 25.
  EXPECT_EQ(Handshake(1, 1, 0x10, 0x14), (Bytes{0xC1, 0x01, 0x01, 0x10, 0x14, 25}));
}

TEST_F(BootloaderTest, ANamedHandshakeIsAnsweredWithTypeVersionAndK) {
  boot.picType = 0x58;
  boot.version = 0x21;
  EXPECT_EQ(Answer(Handshake(3, 2, 0x10, 0x14)), (Bytes{0x58, 0x21, 'K'}));
  EXPECT_EQ(boot.State(), BootState::loading);
}

struct HandshakeCase {
  const char* name;
  Bytes frame;
  Bytes answer;
  BootState after;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; otherwise a
// failing case would be shown as a dump of raw bytes.
void PrintTo(const HandshakeCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds the parameter to the existing fixture. TestWithParam would bring in a
// second testing::Test base.
class HandshakeTest : public BootloaderTest, public testing::WithParamInterface<HandshakeCase> {};

TEST_P(HandshakeTest, IsAnsweredAsTheDeviceRulesSay) {
  EXPECT_EQ(Answer(GetParam().frame), GetParam().answer);
  // The state is checked as well, since an empty answer alone does not tell an ignored handshake
  // from a broadcast that was taken.
  EXPECT_EQ(boot.State(), GetParam().after);
}

Bytes WithCheckOffByOne(Bytes frame) {
  // Byte 5 is the check byte. The frame is a copy, so the caller's stays as it was.
  ++frame[5];
  return frame;
}

// 245 matches any type or version. As an address it is a broadcast, which starts loading without
// an answer. A wrong check byte gets 'N' only if the frame carries this device's address; with
// another address the device keeps quiet. Any other field that differs leaves it waiting in
// silence.
INSTANTIATE_TEST_SUITE_P(
    Bootloader, HandshakeTest,
    testing::Values(
        HandshakeCase{"AnyVersions", Handshake(3, 2, 245, 245), {0x16, 0x12, 'K'}, BootState::loading},
        HandshakeCase{"AnyType", Handshake(3, 245, 0x10, 0x14), {0x16, 0x12, 'K'}, BootState::loading},
        HandshakeCase{"BadSumNamingIt", WithCheckOffByOne(Handshake(3, 2, 0x10, 0x14)), {'N'}, BootState::waiting},
        HandshakeCase{"BadSumNamingAnother", WithCheckOffByOne(Handshake(4, 2, 0x10, 0x14)), {}, BootState::waiting},
        HandshakeCase{"AnotherAddress", Handshake(4, 2, 0x10, 0x14), {}, BootState::waiting},
        HandshakeCase{"AnotherType", Handshake(3, 1, 0x10, 0x14), {}, BootState::waiting},
        HandshakeCase{"AnotherHardware", Handshake(3, 2, 0x11, 0x14), {}, BootState::waiting},
        HandshakeCase{"AnotherFirmware", Handshake(3, 2, 0x10, 0x15), {}, BootState::waiting},
        HandshakeCase{"BroadcastIsNotAnswered", Handshake(245, 2, 0x10, 0x14), {}, BootState::loading},
        HandshakeCase{"ARecordBeforeTheHandshake", kOpening, {}, BootState::waiting}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BootloaderTest, AWholeTransferWritesTheImageAndStartsTheApplication) {
  Load();
  EXPECT_EQ(Answer(kOpening), Bytes{'K'});
  // Taking the opening record is enough to make the old application count as incomplete. It counts
  // as whole again only after the closing record.
  EXPECT_FALSE(boot.ApplicationWhole());
  EXPECT_EQ(Answer(kWindow0), Bytes{'K'});
  const BootAnswer closing = boot.Frame(kClosing);
  EXPECT_EQ(closing.bytes, Bytes{'K'});
  EXPECT_TRUE(closing.started);
  EXPECT_EQ(closing.delayUs, kBootRecordAnswerUs);
  EXPECT_TRUE(boot.ApplicationWhole());
  EXPECT_EQ(boot.State(), BootState::application);
  // Four header bytes and the check byte are left out, leaving the 32 data bytes. Word address 0
  // is byte 0 of the image.
  EXPECT_EQ(boot.Image(0, 32), Bytes(kWindow0.begin() + 4, kWindow0.end() - 1));
  // Records carry word addresses while the image counts bytes, so the closing record's 0x0E70
  // lands at 0x1CE0.
  EXPECT_EQ(boot.Image(0x1CE0, 0x1D00), Bytes(kClosing.begin() + 4, kClosing.end() - 1));
  // The first byte behind window 0 was never written and reads as erased.
  EXPECT_EQ(boot.ImageByte(0x20), 0xFF);
  // Opening, window and closing; the handshake is not counted.
  EXPECT_EQ(boot.recordsTaken, 3u);
}

struct RecordCase {
  const char* name;
  std::vector<Bytes> before;  // taken after the handshake, each answered 'K'
  Bytes record;
  uint8_t answer;
};

void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }

class RecordTest : public BootloaderTest, public testing::WithParamInterface<RecordCase> {};

TEST_P(RecordTest, IsAnsweredWithItsLetter) {
  Load();
  for (const Bytes& r : GetParam().before) ASSERT_EQ(Answer(r), Bytes{'K'});
  // Copied after the preparing records, so the comparison below isolates what the tested record
  // does. A refused record must leave every byte as it was.
  const Bytes image = boot.Image(0, kBootImageSize);
  EXPECT_EQ(Answer(GetParam().record), Bytes{GetParam().answer});
  if (GetParam().answer != 'K') {
    EXPECT_EQ(boot.Image(0, kBootImageSize), image) << "a refused record wrote";
  }
}

Bytes SumOffByOne(Bytes record) {
  // Byte 36 is the check byte, the last of the 37.
  ++record[36];
  return record;
}

Bytes Cut(Bytes record) {
  record.resize(20);
  return record;
}

// Changes the length and moves the check byte by the opposite amount, so the record still sums to
// 0 and the length alone can be the cause of the refusal. For the opening record and 0x10 the
// check byte goes from 0x72 to 0x82.
Bytes Length(Bytes record, uint8_t length) {
  record[3] = length;
  record[36] = static_cast<uint8_t>(record[36] + 0x20 - length);
  return record;
}

// 'N' answers a damaged record, 'R' a number out of turn, 'B' a window at a place not allowed and
// 'V' a closing record without the reset vector. A row is 16 words, so 0x0008 is off its row and
// 0x0010 after 0x0020 goes backwards. Sending the last record again is accepted, which lets a
// sender repeat it after a lost answer.
INSTANTIATE_TEST_SUITE_P(
    Bootloader, RecordTest,
    testing::Values(
        RecordCase{"Opening", {}, kOpening, 'K'},
        RecordCase{"WrongSum", {}, SumOffByOne(kOpening), 'N'},
        RecordCase{"CutShort", {}, Cut(kOpening), 'N'},
        RecordCase{"LengthNot32", {}, Length(kOpening, 0x10), 'N'},
        RecordCase{"FirstNotNumberZero", {}, kWindow0, 'R'},
        RecordCase{"NumberZeroOutsideTheBootloader", {}, Record(0, 0x0000, Repeat(32, 0)), 'B'},
        RecordCase{"NumberSkipped", {kOpening}, kClosing, 'R'},
        RecordCase{"SameRecordAgain", {kOpening, kWindow0}, kWindow0, 'K'},
        RecordCase{"WindowInTheBootloader", {kOpening}, Record(1, 0x0E80, Repeat(32, 0)), 'B'},
        RecordCase{"WindowOffItsRow", {kOpening}, Record(1, 0x0008, Repeat(32, 0)), 'B'},
        RecordCase{"WindowBelowTheLast", {kOpening, Record(1, 0x0020, Repeat(32, 0))}, Record(2, 0x0010, Repeat(32, 0)),
                   'B'},
        RecordCase{"ClosingWithoutVector", {kOpening, kWindow0}, Record(2, 0x0E70, Join({Repeat(16, 0xFF), Repeat(16, 0)})),
                   'V'},
        RecordCase{"Closing", {kOpening, kWindow0}, kClosing, 'K'}),
    [](const auto& info) { return std::string(info.param.name); });

// The refusal count runs down with each record. A refused record does not advance the expected
// number, so the same one is taken afterwards.
TEST_F(BootloaderTest, ARefusingDeviceRefusesTheGivenNumberOfRecordsThenTakesThem) {
  boot.faults.refusals = 3;
  Load();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Answer(kOpening), Bytes{'N'}) << i;
  EXPECT_EQ(Answer(kOpening), Bytes{'K'});
  EXPECT_EQ(boot.recordsRefused, 3u);
  // Setting the count again in the middle of a transfer works too, here with another letter.
  boot.faults.refusals = 1;
  boot.faults.refuseWith = 'V';
  EXPECT_EQ(Answer(kWindow0), Bytes{'V'});
  EXPECT_EQ(Answer(kWindow0), Bytes{'K'});
}

// Only the answers are suppressed: the handshake still starts loading and the record is still
// counted as taken.
TEST_F(BootloaderTest, ASilentDeviceTakesRecordsWithoutAnswering) {
  boot.faults.silent = true;
  EXPECT_TRUE(Answer(Handshake(3, 2, 0x10, 0x14)).empty());
  EXPECT_TRUE(Answer(kOpening).empty());
  EXPECT_EQ(boot.recordsTaken, 1u);
  EXPECT_EQ(boot.State(), BootState::loading);
}

TEST_F(BootloaderTest, ALateDeviceAddsItsDelayToEveryAnswer) {
  boot.faults.lateUs = 70'000;
  // The delay is added to the usual time of each kind of answer, not put in its place.
  EXPECT_EQ(boot.Frame(Handshake(3, 2, 0x10, 0x14)).delayUs, kBootHandshakeAnswerUs + 70'000);
  EXPECT_EQ(boot.Frame(kOpening).delayUs, kBootRecordAnswerUs + 70'000);
}

TEST_F(BootloaderTest, ABroadcastTransferIsTakenSilently) {
  EXPECT_TRUE(Answer(Handshake(245, 245, 245, 245)).empty());
  EXPECT_TRUE(Answer(kOpening).empty());
  EXPECT_TRUE(Answer(kWindow0).empty());
  // With no answer on the line, the started flag is how the end of a broadcast transfer shows.
  EXPECT_TRUE(boot.Frame(kClosing).started);
  EXPECT_EQ(boot.recordsTaken, 3u);
}

TEST_F(BootloaderTest, AHandshakeForAnotherDeviceEndsTheTransfer) {
  Load();
  EXPECT_EQ(Answer(kOpening), Bytes{'K'});
  EXPECT_TRUE(Answer(Handshake(4, 2, 0x10, 0x14)).empty());
  EXPECT_EQ(boot.State(), BootState::waiting);
  // Window 0 would be next in turn, but a waiting device does not even refuse it.
  EXPECT_TRUE(Answer(kWindow0).empty());
}

TEST_F(BootloaderTest, AHandshakeRestartsTheTransferFromRecordZero) {
  Load();
  EXPECT_EQ(Answer(kOpening), Bytes{'K'});
  EXPECT_EQ(Answer(kWindow0), Bytes{'K'});
  Load();
  // Without the second handshake this repeat of the last record would get 'K'. The restart makes 0
  // the expected number again.
  EXPECT_EQ(Answer(kWindow0), Bytes{'R'});
  EXPECT_EQ(Answer(kOpening), Bytes{'K'});
}

TEST_F(BootloaderTest, WithoutAHandshakeTheOldApplicationStartsAfterTheWait) {
  // The wait ends exactly at kBootWaitUs: one microsecond earlier nothing starts.
  EXPECT_FALSE(boot.Advance(1'000'000 + kBootWaitUs - 1));
  EXPECT_EQ(boot.State(), BootState::waiting);
  EXPECT_TRUE(boot.Advance(1'000'000 + kBootWaitUs));
  EXPECT_EQ(boot.State(), BootState::application);
}

TEST_F(BootloaderTest, AnInterruptedTransferKeepsTheDeviceInItsBootloader) {
  Load();
  EXPECT_EQ(Answer(kOpening), Bytes{'K'});
  EXPECT_FALSE(boot.Advance(1'000'000 + 10 * kBootWaitUs));
  // Entering the bootloader again does not restore the application that the opening record made
  // incomplete, so the end of the wait has nothing to start.
  boot.Enter(20'000'000, kModule);
  EXPECT_FALSE(boot.Advance(20'000'000 + 2 * kBootWaitUs));
  EXPECT_EQ(boot.State(), BootState::waiting);
  // Having no application, it takes any firmware version.
  EXPECT_EQ(Answer(Handshake(3, 2, 0x10, 0x77)), (Bytes{0x16, 0x12, 'K'}));
}

TEST_F(BootloaderTest, ALoadingDeviceWaitsForItsRecordsWithoutEnd) {
  Load();
  // No record has arrived and the old application is untouched, yet the handshake alone stops the
  // wait.
  EXPECT_FALSE(boot.Advance(1'000'000 + 100 * kBootWaitUs));
  EXPECT_EQ(boot.State(), BootState::loading);
}

TEST_F(BootloaderTest, AWaitOfZeroNeverEnds) {
  // Set after SetUp has entered the bootloader, and it still takes effect on that wait.
  boot.waitUs = 0;
  EXPECT_FALSE(boot.Advance(UINT64_MAX / 2));
  EXPECT_EQ(boot.State(), BootState::waiting);
}

TEST_F(BootloaderTest, TheNewVersionIsTheSettingOrTheRetlwBelowTheBootloader) {
  EXPECT_EQ(boot.NewFirmware(), -1);
  Load();
  EXPECT_EQ(Answer(kOpening), Bytes{'K'});
  Bytes data = Repeat(32, 0xFF);
  // Word 0x0E60 + 15 is 0x0E6F, the last below the bootloader. Words are stored low byte first, so
  // bytes 30 and 31 form 0x3427.
  data[30] = 0x27;  // RETLW 0x27 at word 0x0E6F
  data[31] = 0x34;
  EXPECT_EQ(Answer(Record(1, 0x0E60, data)), Bytes{'K'});
  EXPECT_EQ(boot.NewFirmware(), 0x27);
  // An explicit setting wins over the version found in the image; -1 above means neither is there.
  boot.newFirmware = 31;
  EXPECT_EQ(boot.NewFirmware(), 31);
}

TEST_F(BootloaderTest, SensorVersionsAreComparedInBcd) {
  // Each decimal digit takes four bits: 14 becomes 1 * 16 + 4 = 0x14.
  EXPECT_EQ(BootBcd(14), 0x14);
  EXPECT_EQ(BootBcd(3), 0x03);
  EXPECT_EQ(BootBcd(99), 0x99);
}

TEST_F(BootloaderTest, ControlWordsSetTheKnobsAndTheImageTextReadsBack) {
  Load();
  ASSERT_EQ(Answer(kOpening), Bytes{'K'});
  ASSERT_EQ(Answer(kWindow0), Bytes{'K'});
  bool ok = true;
  std::string answer;
  int entered = 0;
  // Two results are kept apart: BootControl returns whether the word is one of its own, and ok
  // tells whether its arguments were accepted. The lambda expects the first and returns the
  // second.
  const auto control = [&](std::vector<std::string_view> words) {
    ok = true;
    EXPECT_TRUE(BootControl(boot, [&] { ++entered; }, words, 0, &answer, &ok));
    return ok;
  };
  EXPECT_TRUE(control({"boot-refuse", "2", "B"}));
  EXPECT_EQ(boot.faults.refusals, 2u);
  EXPECT_EQ(boot.faults.refuseWith, 'B');
  // Leaving out the letter goes back to 'N' and does not keep the earlier 'B'.
  EXPECT_TRUE(control({"boot-refuse", "1"}));
  EXPECT_EQ(boot.faults.refuseWith, 'N');
  EXPECT_TRUE(control({"boot-refuse", "1", "0x41"}));
  EXPECT_EQ(boot.faults.refuseWith, 0x41);
  EXPECT_TRUE(control({"boot-late", "250"}));
  // The command takes milliseconds, the field holds microseconds.
  EXPECT_EQ(boot.faults.lateUs, 250'000u);
  EXPECT_TRUE(control({"boot-silent"}));
  EXPECT_TRUE(control({"nobreak"}));
  EXPECT_TRUE(boot.faults.silent && boot.faults.breakUnseen);
  EXPECT_TRUE(control({"boot-wait", "0"}));
  EXPECT_EQ(boot.waitUs, 0u);
  EXPECT_TRUE(control({"newfw", "42"}));
  EXPECT_TRUE(control({"pictype", "0x58"}));
  EXPECT_TRUE(control({"bootversion", "7"}));
  EXPECT_EQ(boot.newFirmware, 42);
  EXPECT_EQ(boot.picType, 0x58);
  EXPECT_EQ(boot.version, 7);
  EXPECT_TRUE(control({"boot", "enter"}));
  // The command reaches the bootloader through the callback, which only counts here. The device
  // therefore stays loading, and its application is partial because no closing record came.
  EXPECT_EQ(entered, 1);
  EXPECT_NE(answer.find("boot loading application partial"), std::string::npos) << answer;
  EXPECT_FALSE(control({"boot-late", "soon"}));
  EXPECT_FALSE(control({"image", "0x20", "0x10"}));
  // A word that is not the bootloader's returns false, leaving the caller free to try it
  // elsewhere.
  EXPECT_FALSE(BootControl(boot, [] {}, {"voltage", "3"}, 0, &answer, &ok));

  ASSERT_TRUE(control({"image", "0", "0x60"}));
  EXPECT_EQ(answer.substr(0, answer.find('\n')), "image 0x0000 0x00060");
  // Starts at 1 so that the expected 0 proves the parser wrote it.
  uint32_t from = 1;
  Bytes bytes;
  ASSERT_TRUE(ParseImageText(answer, &from, &bytes));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(bytes, boot.Image(0, 0x60));
  ASSERT_TRUE(control({"image"}));
  ASSERT_TRUE(ParseImageText(answer, &from, &bytes));
  EXPECT_EQ(bytes.size(), kBootImageSize);
  // Half a byte is refused, and so is a gap: one byte at 0000 cannot be followed by a line at
  // 0040.
  EXPECT_FALSE(ParseImageText("0000 F", &from, &bytes));
  EXPECT_FALSE(ParseImageText("0000 FF\n0040 FF\n", &from, &bytes));
}

}  // namespace
