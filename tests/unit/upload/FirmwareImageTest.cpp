/*
 * Spoils Intel HEX texts one way at a time and checks which fault BuildFirmwareImage reports and
 * which line it names, then checks where the bytes of accepted texts land. The small helpers work
 * on finished record lines and patch digits or checksums, so that a text carries the fault under
 * test and not a second one by accident. Accepted texts are judged by the image bytes, the reset
 * vector and the number of 32-byte windows below the protected range, and for larger programs
 * against an image made by srec_cat. The remaining tests cover the step before the scan: which
 * file names are accepted and how a file is read from the firmware folder, with its size limit and
 * its negative results.
 */
#include "FirmwareImage.h"
#include "HexFixtures.h"
#include "TemporaryRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>

namespace {

std::string Text(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line;
  return text;
}

struct BadFile {
  const char* name;
  std::string text;
  FirmwareScan expected;
  int line;  // the line named, 0: the fault is the whole file's
};

// Puts '1' in place of '0' and '0' in place of anything else, so the character does change and is
// still a hex digit: the line stays well formed and just its sum is off.
std::string WithDigitChanged(std::string text, size_t at) {
  text[at] = text[at] == '0' ? '1' : '0';
  return text;
}

// A line whose checksum byte has `bits` flipped.
std::string WithChecksumBits(std::string line, uint8_t bits) {
  // The checksum is the last two digits before the carriage return, so the line handed in must
  // still have its '\r'.
  const size_t at = line.find('\r') - 2;
  char digits[3];
  // XOR flips exactly the bits asked for: 0x80 or 0x01 leaves seven of the eight bits right, which
  // a comparison of part of the byte would let through.
  std::snprintf(digits, sizeof digits, "%02X", ASCIItoHex(&line[at]) ^ bits);
  return line.replace(at, 2, digits);
}

// A line whose count field says `count` and whose checksum still sums all
// the digit pairs it carries to 0.
std::string WithCount(std::string line, uint8_t count) {
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", count);
  // The count is the first digit pair, right after the ':' at index 0.
  line.replace(1, 2, digits);
  const size_t checksumAt = line.find('\r') - 2;
  unsigned sum = 0;
  // Sums digit pairs from the count up to the checksum, whatever the count now claims. The result
  // is a line whose length is wrong while its sum is right, so a checksum test alone cannot catch
  // it.
  for (size_t i = 1; i < checksumAt; i += 2) sum += ASCIItoHex(&line[i]);
  // The outer mask matters when the sum's low byte is 0: 0x100 - 0 would print as three digits,
  // while the mask gives 00. A sum of 0x1F5 gives 0x100 - 0xF5 = 0x0B.
  std::snprintf(digits, sizeof digits, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return line.replace(checksumAt, 2, digits);
}

std::vector<BadFile> BadFiles() {
  const std::string good = Text({kResetVectorLine, DataLine(0x0018, 8), DataLine(0x0020, 16), kEndLine});
  const std::string longLine = ":" + std::string(80, '0') + "\r\n";
  // A type 2 record gives a base in units of 16 bytes: 0x0FFF * 16 = 0xFFF0. Sixteen bytes at
  // offset 0x0001 then end at 0xFFF0 + 1 + 15 = 0x10000, one past the last address 0xFFFF.
  const std::string topPage = HexLine(0, 2, {0x0F, 0xFF});  // bytes from 0xFFF0
  return {
      {"DigitChangedInData", WithDigitChanged(good, kResetVectorLine.size() + 12), FirmwareScan::eScanChecksum, 2},
      {"DigitChangedInChecksum", WithDigitChanged(good, kResetVectorLine.size() - 3), FirmwareScan::eScanChecksum, 1},
      {"ChecksumOffInItsTopBitOnly", Text({kResetVectorLine, WithChecksumBits(DataLine(0x0018, 8), 0x80), kEndLine}),
       FirmwareScan::eScanChecksum, 2},
      {"ChecksumOffInItsLowBitOnly", Text({kResetVectorLine, DataLine(0x0018, 8), WithChecksumBits(kEndLine, 0x01)}),
       FirmwareScan::eScanChecksum, 3},
      {"CountLongerThanLine", Text({kResetVectorLine, ":10002000000102\r\n", kEndLine}), FirmwareScan::eScanBadLine, 2},
      {"LineLongerThanItsCount", Text({kResetVectorLine, WithCount(DataLine(0x0018, 8), 4), kEndLine}),
       FirmwareScan::eScanBadLine, 2},
      {"NotHexDigits", Text({kResetVectorLine, ":02001800ZZ00CE\r\n", kEndLine}), FirmwareScan::eScanBadLine, 2},
      // A line that lost its ':' is named, not the line before it.
      {"LineWithoutItsColon", Text({kResetVectorLine, DataLine(0x0018, 8).substr(1), kEndLine}),
       FirmwareScan::eScanBadLine, 2},
      {"LineWithoutItsColonAfterABlankLine", Text({kResetVectorLine, "\r\n", DataLine(0x0018, 8).substr(1), kEndLine}),
       FirmwareScan::eScanBadLine, 3},
      {"LineWithoutItsColonAfterABadOne", Text({kResetVectorLine, ":02001800ZZ00CE\r\n", "garbage\n", kEndLine}),
       FirmwareScan::eScanBadLine, 2},
      {"LineWithoutItsColonAfterAVectorFault", Text({kResetVectorLine, DataLine(0x0008, 4), "garbage\n", kEndLine}),
       FirmwareScan::eScanBadVector, 2},
      {"FirstLineWithoutItsColon", Text({HexLine(0, 4, {0, 0}).substr(1), kResetVectorLine, kEndLine}),
       FirmwareScan::eScanBadLine, 1},
      {"LineWithoutItsColonAfterBlankLinesAtTheStart", Text({"\n\r\n", DataLine(0x0018, 8).substr(1), kEndLine}),
       FirmwareScan::eScanBadLine, 3},
      {"LineWithoutItsColonAfterTheEndLine", Text({kResetVectorLine, kEndLine, "\r\n", "garbage"}),
       FirmwareScan::eScanBadLine, 4},
      {"TextBeforeTheColonOfALaterLine", Text({kResetVectorLine, "  " + DataLine(0x0018, 8), kEndLine}),
       FirmwareScan::eScanBadLine, 2},
      {"NoColonAnywhere", "garbage\r\n", FirmwareScan::eScanBadLine, 1},
      {"LineOver79Characters", Text({kResetVectorLine, DataLine(0x0018, 40), kEndLine}), FirmwareScan::eScanBadLine, 2},
      {"EndLineWithoutLineEnd", Text({kResetVectorLine, ":00000001FF"}), FirmwareScan::eScanChecksum, 2},
      {"NoEndRecord", Text({kResetVectorLine, DataLine(0x0018, 8)}), FirmwareScan::eScanNoEndRecord, 0},
      {"Empty", "", FirmwareScan::eScanNoEndRecord, 0},
      {"NoResetVectorLine", Text({DataLine(0x0018, 8), kEndLine}), FirmwareScan::eScanNoResetVector, 0},
      {"InterruptVectorLine", Text({kResetVectorLine, DataLine(0x0008, 4), kEndLine}), FirmwareScan::eScanBadVector, 2},
      {"ResetVectorOf16Bytes", Text({DataLine(0x0000, 16), kEndLine}), FirmwareScan::eScanBadVector, 1},
      {"ResetVectorIntoInterruptVector", Text({DataLine(0x0004, 6), kEndLine}), FirmwareScan::eScanBadVector, 1},
      {"SecondResetVectorLine", Text({DataLine(0x0000, 4), DataLine(0x0004, 4), kEndLine}),
       FirmwareScan::eScanBadVector, 2},
      {"LineInVectorArea", Text({kResetVectorLine, DataLine(0x0010, 8), kEndLine}), FirmwareScan::eScanBadVector, 2},
      {"OutOfOrder", Text({kResetVectorLine, DataLine(0x0040, 16), DataLine(0x0020, 16), kEndLine}),
       FirmwareScan::eScanOutOfOrder, 3},
      {"Overlapping", Text({kResetVectorLine, DataLine(0x0020, 16), DataLine(0x0028, 16), kEndLine}),
       FirmwareScan::eScanOverlap, 3},
      {"SameLineTwice", Text({kResetVectorLine, DataLine(0x0020, 16), DataLine(0x0020, 16), kEndLine}),
       FirmwareScan::eScanOverlap, 3},
      {"ExtendedLinearAddress", Text({kResetVectorLine, HexLine(0, 4, {0x00, 0x01}), DataLine(0x0000, 8), kEndLine}),
       FirmwareScan::eScanOutOfRange, 2},
      {"ExtendedSegmentAddress", Text({kResetVectorLine, HexLine(0, 2, {0x10, 0x00}), DataLine(0x0000, 8), kEndLine}),
       FirmwareScan::eScanOutOfRange, 2},
      {"ExtendedAddressOfThreeBytes", Text({kResetVectorLine, HexLine(0, 4, {0x00, 0x00, 0x00}), kEndLine}),
       FirmwareScan::eScanBadLine, 2},
      {"SegmentCarriesPastTop", Text({kResetVectorLine, HexLine(0, 2, {0x0F, 0xFF}), DataLine(0xFFF8, 16), kEndLine}),
       FirmwareScan::eScanOutOfRange, 3},
      {"DataEndsOneBytePastTheDevice", Text({kResetVectorLine, topPage, DataLine(0x0001, 16), kEndLine}),
       FirmwareScan::eScanOutOfRange, 3},
      {"Over100000Bytes", std::string(100001, '\n'), FirmwareScan::eScanTooLong, 0},
  };
}

// GoogleTest finds this by argument lookup; without it a failing case would be printed as the raw
// bytes of the struct.
void PrintTo(const BadFile& file, std::ostream* out) { *out << file.name; }

class BadFileTest : public testing::TestWithParam<BadFile> {};

TEST_P(BadFileTest, IsRefusedBeforeAnyRecordNamingItsLine) {
  FirmwareImage image;
  // Starts at a value no case expects, so the 0 of a whole-file fault has to be written by the
  // scan.
  int line = -1;
  EXPECT_EQ(BuildFirmwareImage(GetParam().text, image, &line), GetParam().expected);
  EXPECT_EQ(line, GetParam().line);
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(FirmwareImage, BadFileTest, testing::ValuesIn(BadFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareImage, AcceptsZeroExtendedAddressesStartRecordsAndLowerCaseDigits) {
  std::string vector = kResetVectorLine;
  // The ':' and the line end have no lower case, so just the hex digits A to F change.
  for (char& c : vector) c = static_cast<char>(std::tolower(c));
  std::string text = Text({HexLine(0, 4, {0, 0}), HexLine(0, 2, {0, 0}), vector, HexLine(0, 5, {0, 0, 0, 0}),
                           DataLine(0x0018, 8), kEndLine});
  FirmwareImage image;
  ASSERT_EQ(BuildFirmwareImage(text, image), FirmwareScan::eScanOk);
  // The data ends at 0x0018 + 7 = 0x1F, the last byte of the first 32-byte window.
  EXPECT_EQ(image.windowCount, 1);
  EXPECT_EQ(image.bytes[0x18], 0x10);
  EXPECT_EQ(image.resetVectorLength, 6);
}

// Only a line without its ':' is refused: blank lines, bare line feeds,
// text on the first line before its ':' and whatever follows the end line
// on lines of its own are taken as they always were.
TEST(FirmwareImage, AcceptsBlankLinesLineFeedsAndTextBeforeTheFirstColon) {
  std::string data = DataLine(0x0018, 8);
  // Leaves a bare '\n' as the line end.
  data.erase(data.find('\r'), 1);
  // The third text ends in a second end record without a line end. As the text's first end record
  // that would be refused as a checksum error; after a complete end line it is not judged as one.
  for (const std::string& text :
       {Text({kResetVectorLine, "\r\n\r\n", data, "\n", kEndLine}), Text({"\xEF\xBB\xBF", kResetVectorLine, data, kEndLine}),
        Text({kResetVectorLine, data, kEndLine, ":00000001FF"}), Text({kResetVectorLine, data, kEndLine, "\r\n\r\n"})}) {
    FirmwareImage image;
    int line = -1;
    EXPECT_EQ(BuildFirmwareImage(text, image, &line), FirmwareScan::eScanOk) << text << " line " << line;
    EXPECT_EQ(image.bytes[0x18], 0x10);
  }
}

// Extended-address records move the lines after them: data meant for
// another page never lands on the program's own bytes.
TEST(FirmwareImage, ExtendedAddressesPlaceTheLinesAfterThem) {
  // The type 2 record's 0x0100 * 16 puts the last data line at 0x1000, although its own address
  // field says 0x0000. A scan that looked at the field alone would take it for a reset vector line
  // or write it over the start of the program. DataLine counts its bytes up from the third
  // argument, so the byte at 0x100F is 0x40 + 15 = 0x4F.
  std::string text = Text({kResetVectorLine, HexLine(0, 4, {0x00, 0x00}), DataLine(0x0020, 16, 0x20),
                           HexLine(0, 2, {0x01, 0x00}), DataLine(0x0000, 16, 0x40), kEndLine});
  FirmwareImage image;
  int line = -1;
  ASSERT_EQ(BuildFirmwareImage(text, image, &line), FirmwareScan::eScanOk);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(image.bytes[0x20], 0x20);
  EXPECT_EQ(image.bytes[0x1000], 0x40);
  EXPECT_EQ(image.bytes[0x100F], 0x4F);
  EXPECT_EQ(image.resetVector[0], 0x00) << "the reset vector stays the file's first line";
  EXPECT_EQ(image.resetVector[1], 0x30);
  // Rounded up to whole windows: the data ends before 0x1010 = 4112, and 4112 / 32 = 128.5 gives
  // 129. The gap between the two data lines is counted as well.
  EXPECT_EQ(image.windowCount, (0x1010 + 31) / 32);
}

// A line may end on the device's last byte, not one past it.
TEST(FirmwareImage, DataEndingOnTheDevicesLastByteIsTaken) {
  // 0x0FFF * 16 + 15 = 0xFFFF, the highest address of the 64 KiB.
  std::string text = Text({kResetVectorLine, DataLine(0x0018, 8), HexLine(0, 2, {0x0F, 0xFF}), DataLine(0x0000, 16),
                           kEndLine});
  FirmwareImage image;
  ASSERT_EQ(BuildFirmwareImage(text, image), FirmwareScan::eScanOk);
  EXPECT_EQ(image.windowCount, 1) << "above the bootloader: not loaded";
}

TEST(FirmwareImage, EveryFaultHasItsOwnWords) {
  std::vector<std::string> texts;
  for (FirmwareScan scan : {FirmwareScan::eScanChecksum, FirmwareScan::eScanBadLine, FirmwareScan::eScanBadVector,
                            FirmwareScan::eScanNoResetVector, FirmwareScan::eScanNoEndRecord,
                            FirmwareScan::eScanOutOfOrder, FirmwareScan::eScanOverlap, FirmwareScan::eScanOutOfRange,
                            FirmwareScan::eScanTooLong})
    texts.push_back(FirmwareScanText(scan));
  for (const std::string& text : texts) {
    // The text finds itself, so a count of 1 means that no other fault shares its words.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 1) << text;
    // One fault may speak of a checksum; in another's text the word would send the user looking
    // for the wrong error.
    if (text != "checksum error") {
      EXPECT_EQ(text.find("checksum"), std::string::npos) << text;
    }
  }
}

TEST(FirmwareImage, TakesOnlyTheBytesBelowTheProtectedRangeOfALineThatCrossesIt) {
  // 16 bytes from 0x1CD8: eight below the bootloader, eight in it.
  std::string text = Text({kResetVectorLine, DataLine(0x1CD8, 16, 0x40), DataLine(0x400E, 2), kEndLine});
  FirmwareImage image;
  ASSERT_EQ(BuildFirmwareImage(text, image), FirmwareScan::eScanOk);
  EXPECT_EQ(image.bytes[0x1CD8], 0x40);
  EXPECT_EQ(image.bytes[0x1CDF], 0x47);
  // The program reaches exactly up to the boundary, 0x1CE0 / 32 = 231 windows with no part left
  // over.
  EXPECT_EQ(image.windowCount, kProtectedStart / 32);
}

TEST(FirmwareImage, DataOnlyInTheProtectedRangeGivesNoWindowBeyondTheVector) {
  std::string text = Text({kResetVectorLine, DataLine(0x1CE0, 16), DataLine(0x2100, 8), kEndLine});
  FirmwareImage image;
  ASSERT_EQ(BuildFirmwareImage(text, image), FirmwareScan::eScanOk);
  // The first window is counted for the vector even though no program byte lies below the
  // protected range.
  EXPECT_EQ(image.windowCount, 1);
}

// srec_cat's file of a known program, spoiled one way at a time.
TEST(FirmwareImage, SpoiledSrecCatFilesAreRefused) {
  TemporaryRoot root;
  std::string dir = root.MakeFolder("gn5-bad");
  std::vector<uint8_t> expected;
  std::string text = SrecCatFirmware(dir, 0x100, 3, 32, expected);
  ASSERT_FALSE(text.empty());
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    // If the last line has no '\n', find gives npos; the minimum with size - 1 then makes end the
    // size of the text, so the rest is taken as a line and the loop ends.
    size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  // Indexes 3 and 4 are changed below and must be data lines well before the end record.
  ASSERT_GE(lines.size(), 6u);
  ASSERT_EQ(lines.back().substr(0, 11), ":00000001FF");
  FirmwareImage image;
  // The unspoiled text has to pass first, otherwise the refusals below would prove nothing about
  // the single change made to each copy.
  ASSERT_EQ(BuildFirmwareImage(Text(lines), image), FirmwareScan::eScanOk);

  auto withDigit = lines;
  withDigit[3] = WithDigitChanged(withDigit[3], 20);
  int line = 0;
  EXPECT_EQ(BuildFirmwareImage(Text(withDigit), image, &line), FirmwareScan::eScanChecksum);
  EXPECT_EQ(line, 4);
  auto withoutEnd = lines;
  withoutEnd.pop_back();
  EXPECT_EQ(BuildFirmwareImage(Text(withoutEnd), image), FirmwareScan::eScanNoEndRecord);
  auto swapped = lines;
  std::swap(swapped[3], swapped[4]);
  EXPECT_EQ(BuildFirmwareImage(Text(swapped), image, &line), FirmwareScan::eScanOutOfOrder);
  EXPECT_EQ(line, 5);
  auto repeated = lines;
  // The copy goes right behind its original: it starts at the same address, not below it, so it
  // counts as an overlap and not as out of order.
  repeated.insert(repeated.begin() + 4, lines[3]);
  EXPECT_EQ(BuildFirmwareImage(Text(repeated), image), FirmwareScan::eScanOverlap);
  auto withoutVector = lines;
  // Index 1 holds the reset vector record in this file; the line before it stays, so the text
  // still starts as srec_cat wrote it.
  withoutVector.erase(withoutVector.begin() + 1);
  EXPECT_EQ(BuildFirmwareImage(Text(withoutVector), image), FirmwareScan::eScanNoResetVector);
}

// The image equals what srec_cat makes of the same file cropped to the
// program range and filled with 0xFF, for srec_cat's own line layouts,
// with a line across the protected boundary and the configuration word.
class SrecCatImageTest : public testing::TestWithParam<int> {};

TEST_P(SrecCatImageTest, ImageEqualsSrecCatCroppedImage) {
  TemporaryRoot root;
  std::string dir = root.MakeFolder("gn5-hex");
  std::vector<uint8_t> expected;
  std::string text = SrecCatFirmware(dir, 0x1D00 - 0x18, 7u + GetParam(), GetParam(), expected);
  ASSERT_FALSE(text.empty());
  // The comparison below runs over the length of expected, so a short or empty reference would let
  // it pass without looking at the whole range.
  ASSERT_EQ(expected.size(), kProtectedStart);

  FirmwareImage image;
  ASSERT_EQ(BuildFirmwareImage(text, image), FirmwareScan::eScanOk);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.bytes.begin()));
  EXPECT_EQ(image.windowCount, kProtectedStart / 32);
}

// 32 is srec_cat's default and the longest line under 80 characters; 16,
// 20 and 24 make lines that cross 0x1CE0 or the windows at other places.
INSTANTIATE_TEST_SUITE_P(FirmwareImage, SrecCatImageTest, testing::Values(16, 20, 24, 32));

struct FileName {
  const char* name;
  bool plain;
};

class FirmwareNameTest : public testing::TestWithParam<FileName> {};

TEST_P(FirmwareNameTest, OnlyPlainNamesInsideTheFolder) {
  EXPECT_EQ(IsPlainFirmwareName(GetParam().name), GetParam().plain) << GetParam().name;
}

// The limit lies between 58 and 59 characters. The name of 58 is accepted without ".hex", so the
// extension is not part of the check, while a leading dot, a slash, a space and a semicolon are
// refused.
INSTANTIATE_TEST_SUITE_P(
    FirmwareImage, FirmwareNameTest,
    testing::Values(FileName{"RIM_v14.hex", true}, FileName{"jar-sensor.2.HEX", true}, FileName{"", false},
                    FileName{".hidden.hex", false}, FileName{"..", false}, FileName{"../etc/passwd", false},
                    FileName{"sub/file.hex", false}, FileName{"a b.hex", false}, FileName{"x;reboot", false},
                    FileName{"name-of-58-characters-name-of-58-characters-name-of-58-cha", true},
                    FileName{"name-of-59-characters-name-of-59-characters-name-of-59-char", false}));

class ReadFirmwareFileTest : public testing::Test {
 protected:
  // The folder is built below a temporary root, and the tests then pass the bare file name;
  // folder_ ends in a slash so that names can be appended directly.
  void SetUp() override { folder_ = root_.MakeDeviceRoot("gn5-fw", {"/home/admin/firmware"}) + "/home/admin/firmware/"; }
  TemporaryRoot root_;
  std::string folder_;
};

TEST_F(ReadFirmwareFileTest, ReadsTheWholeFile) {
  std::string content = Text({kResetVectorLine, kEndLine});
  WriteBytes(folder_ + "fw.hex", std::vector<uint8_t>(content.begin(), content.end()));
  std::string text;
  EXPECT_EQ(ReadFirmwareFile("fw.hex", text), static_cast<int>(content.size()));
  EXPECT_EQ(text, content);
}

TEST_F(ReadFirmwareFileTest, RefusesMissingFilesFoldersLinksAndPathNames) {
  std::filesystem::create_directory(folder_ + "folder.hex");
  WriteBytes(root_.path() + "/outside.hex", {':'});
  // The link's target exists and can be read, so the refusal must come from the link itself.
  std::filesystem::create_symlink(root_.path() + "/outside.hex", folder_ + "link.hex");
  // Old content has to be gone after a failed read, or a caller that missed the -1 would work on
  // the previous file.
  std::string text = "old";
  // The last name climbs from firmware over admin and home to the root, where outside.hex does
  // exist.
  for (const char* name : {"missing.hex", "folder.hex", "link.hex", "../../../outside.hex"}) {
    EXPECT_EQ(ReadFirmwareFile(name, text), -1) << name;
    EXPECT_TRUE(text.empty()) << name;
  }
}

TEST_F(ReadFirmwareFileTest, RefusesAFileOver100000BytesAndTakesOneOfExactly100000) {
  WriteBytes(folder_ + "big.hex", std::vector<uint8_t>(100001, '\n'));
  WriteBytes(folder_ + "full.hex", std::vector<uint8_t>(100000, '\n'));
  std::string text;
  // Too long has its own result, -2, apart from the -1 for a file that cannot be had. 100000 bytes
  // is the largest size still read.
  EXPECT_EQ(ReadFirmwareFile("big.hex", text), -2);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(ReadFirmwareFile("full.hex", text), 100000);
}

}  // namespace
