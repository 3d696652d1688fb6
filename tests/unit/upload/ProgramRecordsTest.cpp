/*
 * Checks how a parsed PIC16F firmware image is cut into upload records. Tests build an image from
 * hex text, put a record number in the shared upload context and compare the prepared record with
 * expected bytes. Record 0 opens the upload, record n from 1 on carries the 32-byte window at byte
 * address 32 * (n - 1), and the last record closes it at the opening record's address. An image
 * must be built before a record is requested, because both steps work on the fixture's members.
 */
#include "ConsoleCapture.h"
#include "HexFixtures.h"
#include "ProgramRecords.h"
#include "TemporaryRoot.h"

#include <gtest/gtest.h>

#include <numeric>
#include <ostream>

namespace {

using Bytes = std::vector<uint8_t>;

class ProgramRecordsTest : public testing::Test {
 protected:
  void SetUp() override { ulc_.eProgress = eUploadProgress::ulpm_silent; }

  // Returns void because a fatal gtest assertion needs it. A failed scan leaves only this helper,
  // so the calling test still runs on.
  void Build(const std::string& text) { ASSERT_EQ(BuildFirmwareImage(text, image_), FirmwareScan::eScanOk); }

  // Leaves the requested number in ulc_. The expected status defaults to 0, the result for opening
  // and window records; callers asking for the last record must pass kRecordClosing.
  ProgramRecord Record(uint16_t number, int expected = 0) {
    ulc_.usUploadRecordNumber = number;
    ProgramRecord record{};
    EXPECT_EQ(PrepareRecordPic16F(ulc_, image_, true, record), expected) << "record " << number;
    return record;
  }

  static Bytes Data(const ProgramRecord& r) { return Bytes(std::begin(r.data), std::end(r.data)); }

  UploadContext ulc_{};
  FirmwareImage image_;
};

Bytes Repeat(size_t count, uint8_t value) { return Bytes(count, value); }

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Mirrors the rising byte values that DataLine puts in a line, so both take the same first value.
// Counting(8, 0x50) gives 0x50 to 0x57.
Bytes Counting(size_t count, uint8_t first) {
  Bytes bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

TEST_F(ProgramRecordsTest, ResetVectorMovesToTheClosingRecord) {
  Build(kResetVectorLine + DataLine(0x0018, 8, 0x50) + kEndLine);
  // The eight bytes at 0x18 end at 0x1F, so one window is enough: opening, window 0 and closing
  // make three.
  ASSERT_EQ(ProgramRecordCount(image_), 3);

  ProgramRecord opening = Record(0);
  EXPECT_EQ(opening.recordNumber, 0);
  // Record addresses count 16-bit words: 0x0E70 is byte address 0x1CE0.
  EXPECT_EQ(opening.wordAddressHigh, 0x0E);
  EXPECT_EQ(opening.wordAddressLow, 0x70);
  EXPECT_EQ(opening.dataLength, 0x20);
  EXPECT_EQ(Data(opening), Join({Repeat(16, 0xFF), Repeat(16, 0x00)}));

  ProgramRecord window = Record(1);
  EXPECT_EQ(window.recordNumber, 1);
  EXPECT_EQ(window.wordAddressHigh, 0);
  EXPECT_EQ(window.wordAddressLow, 0);
  // Window 0 starts with four bytes of jump code, stays erased (0xFF) up to offset 24, then holds
  // the line from 0x18.
  EXPECT_EQ(Data(window), Join({{0x8A, 0x15, 0x80, 0x2E}, Repeat(20, 0xFF), Counting(8, 0x50)}));

  ProgramRecord closing = Record(2, kRecordClosing);
  EXPECT_EQ(closing.recordNumber, 2);
  EXPECT_EQ(closing.wordAddressHigh, 0x0E);
  EXPECT_EQ(closing.wordAddressLow, 0x70);
  // Same block as the opening record, except that the last eight bytes now hold code instead of
  // zeros.
  EXPECT_EQ(Data(closing),
            Join({Repeat(16, 0xFF), Repeat(8, 0x00), {0x8A, 0x01, 0x00, 0x30, 0x8A, 0x00, 0xE4, 0x2F}}));

  ProgramRecord past{};
  ulc_.usUploadRecordNumber = 3;
  EXPECT_EQ(PrepareRecordPic16F(ulc_, image_, true, past), kRecordPastEnd);
}

TEST_F(ProgramRecordsTest, EveryRecordSumsToZero) {
  Build(kResetVectorLine + DataLine(0x0018, 8, 0xF0) + DataLine(0x0020, 16, 0xC7) + kEndLine);
  for (uint16_t number = 0; number < ProgramRecordCount(image_); ++number) {
    // Only the last number may return the closing status; a window that returned it early would
    // fail here.
    ProgramRecord record = Record(number, number + 1 == ProgramRecordCount(image_) ? kRecordClosing : 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    // The unsigned start value keeps the sum from wrapping at eight bits before the mask is
    // applied.
    EXPECT_EQ(std::accumulate(bytes, bytes + kProgramRecordLength, 0u) & 0xFF, 0u) << "record " << number;
  }
}

// The opening record, byte for byte.
TEST_F(ProgramRecordsTest, OpeningRecordBytes) {
  Build(kResetVectorLine + kEndLine);
  ProgramRecord opening = Record(0);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&opening);
  // Number, word address high and low, data length, 32 data bytes, checksum. The bytes before the
  // checksum add up to 0x8E modulo 256, and 0x8E + 0x72 = 0x100.
  Bytes expected = Join({{0x00, 0x0E, 0x70, 0x20}, Repeat(16, 0xFF), Repeat(16, 0x00), {0x72}});
  EXPECT_EQ(Bytes(bytes, bytes + kProgramRecordLength), expected);
}

// One image and the single window expected from it. The number must name a window that is not the
// closing record, since the test expects status 0.
struct WindowCase {
  const char* name;
  std::vector<std::string> lines;  // after the reset vector
  uint16_t number;
  Bytes data;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of WindowCase.
// Failures then show the case name instead of the raw contents.
void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

class WindowTest : public ProgramRecordsTest, public testing::WithParamInterface<WindowCase> {};

TEST_P(WindowTest, WindowHoldsItsBytes) {
  std::string text = kResetVectorLine;
  for (const auto& line : GetParam().lines) text += line;
  Build(text + kEndLine);
  ProgramRecord record = Record(GetParam().number);
  // The cast keeps the low byte only: record 231 starts at word 16 * 230 = 0x0E60, which compares
  // as 0x60.
  EXPECT_EQ(record.wordAddressLow, static_cast<uint8_t>(16 * (GetParam().number - 1)));
  EXPECT_EQ(Data(record), GetParam().data);
}

// Record 2 covers bytes 0x20 to 0x3F and record 3 covers 0x40 to 0x5F. A line at 0x38 with 24
// bytes therefore gives eight to record 2 and sixteen, starting at 0x88, to record 3. Record 231
// starts at 0x1CC0, so a line at 0x1CD8 fills offsets 24 to 31 and its other eight bytes, from
// 0x1CE0 on, are left out. Case names become part of the test names and must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    ProgramRecords, WindowTest,
    testing::Values(
        WindowCase{"TwoLinesOf16FillRecord2", {DataLine(0x20, 16, 0x00), DataLine(0x30, 16, 0x10)}, 2,
                   Counting(32, 0x00)},
        WindowCase{"FirstOf24ByteLinesAndPartOfSecond",
                   {DataLine(0x20, 24, 0x00), DataLine(0x38, 24, 0x80)},
                   2,
                   Join({Counting(24, 0x00), Counting(8, 0x80)})},
        WindowCase{"RestOfSecond24ByteLine",
                   {DataLine(0x20, 24, 0x00), DataLine(0x38, 24, 0x80)},
                   3,
                   Join({Counting(16, 0x88), Repeat(16, 0xFF)})},
        WindowCase{"ConfigurationWordAfterPartlyFilledWindow",
                   {DataLine(0x20, 8, 0x00), DataLine(0x400E, 2, 0x3F)},
                   2,
                   Join({Counting(8, 0x00), Repeat(24, 0xFF)})},
        WindowCase{"GapInsideWindowStaysErased",
                   {DataLine(0x20, 4, 0x00), DataLine(0x30, 4, 0x40)},
                   2,
                   Join({Counting(4, 0x00), Repeat(12, 0xFF), Counting(4, 0x40), Repeat(12, 0xFF)})},
        WindowCase{"WindowWithoutLinesBetweenTwoIsErased",
                   {DataLine(0x20, 4, 0x00), DataLine(0x60, 4, 0x40)},
                   3,
                   Repeat(32, 0xFF)},
        WindowCase{"LastWindowBelowTheBootloaderTakesOnlyItsBytes",
                   {DataLine(0x1CD8, 16, 0x40)},
                   231,
                   Join({Repeat(24, 0xFF), Counting(8, 0x40)})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramRecordsTest, VerboseJobPrintsThePreparedRecordAndTheVectorRelocation) {
  Build(kResetVectorLine + kEndLine);
  // Overrides the silent mode from SetUp, as this test needs the console text.
  ulc_.eProgress = eUploadProgress::ulpm_verbose;
  ulc_.usUploadRecordNumber = 1;
  ProgramRecord record{};
  CapturedConsole console;
  EXPECT_EQ(PrepareRecord(ulc_, image_, false, kControllerRbusModule, record), 0);
  EXPECT_NE(console.output().find("PrepareRecord() type 5, recordNumber 1"), std::string::npos) << console.output();
  EXPECT_NE(console.output().find("Address zero Record."), std::string::npos);
}

TEST_F(ProgramRecordsTest, OtherControllerTypesPrepareNothing) {
  Build(kResetVectorLine + kEndLine);
  ProgramRecord record{};
  // A non-zero fill tells an untouched record from one that was cleared or given number 1.
  std::fill_n(reinterpret_cast<uint8_t*>(&record), sizeof record, uint8_t{0x5A});
  ulc_.usUploadRecordNumber = 1;
  for (int type : {1, 4, 6}) EXPECT_EQ(PrepareRecord(ulc_, image_, true, type, record), 0);
  EXPECT_EQ(record.recordNumber, 0x5A);
}

// Windows rebuilt from the records equal srec_cat's image of the file,
// apart from the 24 bytes of window 0 that the bootloader's jump replaces.
TEST_F(ProgramRecordsTest, WindowsEqualSrecCatImage) {
  TemporaryRoot root;
  std::string dir = root.MakeFolder("gn5-rec");
  Bytes expected;
  std::string text = SrecCatFirmware(dir, 0x0E00, 99, 20, expected);
  ASSERT_FALSE(text.empty());
  Build(text);

  // Starts erased, so bytes that no record delivers compare as 0xFF.
  Bytes rebuilt(kProtectedStart, 0xFF);
  uint16_t number = 1;
  for (;; ++number) {
    ProgramRecord record{};
    ulc_.usUploadRecordNumber = number;
    // The closing status ends the loop as well, which keeps the closing block out of the rebuilt
    // image.
    if (PrepareRecordPic16F(ulc_, image_, true, record) != 0) break;
    uint32_t wordAddress = uint32_t{record.wordAddressHigh} << 8 | record.wordAddressLow;
    ASSERT_LT(2 * wordAddress, kProtectedStart);
    // Doubling turns the word address into a byte offset; the assertion above keeps that offset
    // inside the buffer.
    std::copy(std::begin(record.data), std::end(record.data), rebuilt.begin() + 2 * wordAddress);
  }
  // The loop stops on the closing record's number: 0x0E18 is 3608 bytes, which round up to 113
  // windows, so it stops at 114.
  EXPECT_EQ(number, (0x0E18 + 31) / 32 + 1);
  // These two copies take the start of window 0 from the expected image, so the comparison covers
  // only the bytes after it.
  std::copy_n(expected.begin() + 8, kWindowZeroFileStart - 8, rebuilt.begin() + 8);
  std::copy_n(expected.begin(), 8, rebuilt.begin());
  EXPECT_EQ(rebuilt, expected);
}

}  // namespace
