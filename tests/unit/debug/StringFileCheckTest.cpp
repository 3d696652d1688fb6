// The string file check of the debug console (key F): a file as gn5main
// writes it passes and reloads the jars; each kind of damage fails where it
// lies without reading past a record; a jar with an unsaved change keeps it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BatteryObjects.h"
#include "DataFile.h"
#include "DebugTestSupport.h"
#include "StringFileCheck.h"
#include "StringFiles.h"
#include "StringObjects.h"
#include "UpdateCounter.h"

namespace {

using namespace debugtest;

using Bytes = std::vector<uint8_t>;

// Reads one byte at a time up to the end. A file that cannot be opened gives an empty vector,
// which SaveString catches because no objects are then found in it.
Bytes ReadAll(const std::string& path) {
  Bytes bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  // The character stays an int until it has been compared, so that a data byte of 0xFF is not
  // taken for EOF.
  for (int c; (c = fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
  fclose(f);
  return bytes;
}

// Mode "wb" cuts the file to nothing first, so a damaged version shorter than the one before
// leaves no old bytes behind it. An ASSERT in here ends only this function: the caller carries on
// and the test is marked failed.
void WriteAll(const std::string& path, const Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  fclose(f);
}

// Where each object of a file starts, walked by the lengths its headers give.
std::vector<size_t> ObjectOffsets(const Bytes& bytes) {
  std::vector<size_t> offsets;
  size_t at = sizeof(DataFileHeader);
  // The walk goes on only while a whole header still fits, so the copy below never reads past the
  // end; an empty vector gives no offsets.
  while (at + sizeof(ObjectHeader) <= bytes.size()) {
    ObjectHeader header;
    // The header is copied out because an object may start at any byte, where reading it through a
    // cast pointer could be misaligned.
    std::memcpy(&header, bytes.data() + at, sizeof header);
    offsets.push_back(at);
    // objectLength counts the data alone, so the header's own size is added. The walk thus moves
    // on even over an object of length 0.
    at += sizeof header + header.objectLength;
  }
  return offsets;
}

// Objects of a string file: the string, 5 analog and 3 discrete properties,
// then per jar the jar, 3 analog and 1 discrete property.
constexpr size_t kStringObject = 0;
// These numbers are places in the list ObjectOffsets returns, not byte offsets: 1 to 5 are the
// string's analog properties and 6 to 8 its discrete ones.
constexpr size_t kFirstStringAnalog = 1;
constexpr size_t kFirstStringDiscrete = 6;
// Jars count from 1. The 9 is the string's own 1 + 5 + 3 objects and the 5 is what each jar takes,
// so jar 1 is object 9, jar 2 is 14 and jar 3 is 19.
size_t JarObject(int jar) { return 9 + static_cast<size_t>(jar - 1) * 5; }

// The caller must pass an offset with a whole header behind it, as those in offsets_ are for an
// undamaged file.
ObjectHeader HeaderAt(const Bytes& bytes, size_t offset) {
  ObjectHeader header;
  std::memcpy(&header, bytes.data() + offset, sizeof header);
  return header;
}

// Changes an object header and seals it with a good check code again.
void Reseal(Bytes* bytes, size_t offset, const std::function<void(ObjectHeader*)>& change) {
  ObjectHeader header = HeaderAt(*bytes, offset);
  change(&header);
  // The check code must be made after the change. With an outdated one the check would stop at the
  // code and never reach the test of the changed field.
  header.checkCode = AddCheckCode(&header, sizeof header);
  std::memcpy(bytes->data() + offset, &header, sizeof header);
}

// An object made longer than its record: its length and as many more bytes.
void Lengthen(Bytes* bytes, size_t offset, uint32_t length) {
  // The new length must not be below the old one, since the unsigned subtraction for the insert
  // would wrap to a huge count.
  const ObjectHeader header = HeaderAt(*bytes, offset);
  const size_t end = offset + sizeof header + header.objectLength;
  // The filler goes in behind the object's present data, so the object's own offset stays good for
  // Reseal, while the objects behind it move and their entries in offsets_ no longer fit this
  // copy.
  bytes->insert(bytes->begin() + static_cast<long>(end), length - header.objectLength, 0x5A);
  Reseal(bytes, offset, [&](ObjectHeader* h) { h->objectLength = length; });
}

// SaveString leaves the bytes of a good file in file_ and its object starts in offsets_. A test
// damages a copy, and Check writes that copy over string 1's file and runs the check on it.
class StringFileCheckTest : public DebugTest {
 protected:
  // String 1 with `jars` jars, each with its own voltage, saved as gn5main saves it.
  void SaveString(uint16_t jars) {
    ASSERT_LT(CreateBatteryString(1, jars, 0), kMaxStrings);
    // Each jar gets a value that tells it apart, jar 5 for example 1205, so a test can see whose
    // record was loaded. It has to be set before the file is written.
    for (uint16_t jar = 1; jar <= jars; ++jar) JarRecord(jar).usVtlBatJarCellInitialAdmittance = static_cast<uint16_t>(1200 + jar);
    ASSERT_EQ(WriteStringFile(1), 0);
    file_ = ReadAll(StringFilePath(1));
    offsets_ = ObjectOffsets(file_);
    // Confirms the layout that JarObject and the constants rely on: 24 jars give 9 + 120 = 129
    // objects.
    ASSERT_EQ(offsets_.size(), 9u + 5u * jars);
  }
  // Looks the row up at each call, because a test may rebuild the store in between. An ASSERT
  // cannot be used in a function that returns a value, so a jar that is not found is reported by
  // EXPECT and row 0 stands in to keep the index inside the array.
  VtlBatJarDefinations& JarRecord(uint16_t jar) {
    const uint16_t row = Find(ptrVtlBatBatteryIndex, 1, jar);
    EXPECT_LT(row, kMaxJars) << jar;
    return ptrVtlBatBatteryObjects[row < kMaxJars ? row : 0];
  }
  // Runs the check on the file as it is now; its console output.
  std::string Check(const Bytes& bytes, int* result) {
    // The file is written before the console is captured, so the returned text holds only what the
    // check itself prints.
    WriteAll(StringFilePath(1), bytes);
    CapturedConsole console;
    *result = CheckStringFile(1);
    return console.output();
  }

  // The undamaged file; tests change copies of it so that offsets_ keeps fitting.
  Bytes file_;
  std::vector<size_t> offsets_;
};

TEST_F(StringFileCheckTest, AGoodFileOf24JarsPassesAndLoadsEveryJarRecord) {
  SaveString(24);
  JarRecord(5).usVtlBatJarCellInitialAdmittance = 7;  // a change that no counter asked to save
  // Starts at the opposite of the expected result, so a check that sets nothing cannot pass.
  int result = -1;
  const std::string out = Check(file_, &result);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(Contains(out, "\n\rCheckStringFile() START string 1\n\r"));
  EXPECT_TRUE(Contains(out, "CheckStringData() START string 1, file "));
  EXPECT_TRUE(Contains(out, "CheckStringFile() Check 5 analog property objects\n\r"));
  EXPECT_TRUE(Contains(out, "CheckStringFile() Check 3 discrete property objects\n\r"));
  EXPECT_TRUE(Contains(out, "\n\rCheckStringFile() jars in this string 24 ,result 0\n\r"));
  EXPECT_EQ(Count(out, "CheckStringFile() Note - only the headers of jar objects carry check codes: the data bytes of "
                       "the 24 jar records are not verified by the file format\n\r"),
            1u);
  // The loop counts exact lines, so a jar checked twice or left out fails under its own number.
  for (int jar = 1; jar <= 24; ++jar)
    EXPECT_EQ(Count(out, "CheckStringFile() string 1, jar " + std::to_string(jar) + ", result 0\n\r"), 1u) << jar;
  // Five analog properties of the string and three for each jar: 5 + 72 = 77 passes.
  EXPECT_EQ(Count(out, "CheckAnalogProperty() END   result 0\n\r"), 5u + 3u * 24u);
  EXPECT_EQ(Count(out, "CheckDiscreteProperty() END   result 0\n\r"), 3u + 24u);
  EXPECT_TRUE(out.ends_with("CheckStringFile() END   result 0\n\r"));
  EXPECT_EQ(JarRecord(5).usVtlBatJarCellInitialAdmittance, 1205) << "the file's record is loaded";
  // Loading a record from the file must not mark the jar as waiting for a save.
  EXPECT_EQ(ReadUpdateCounter(JarRecord(5).usVtlBatJarUpdateRequired), 0);
  EXPECT_TRUE(TakeQueueLines(kErrorQueueKey).empty());
}

// No string is saved here, so there is no file. The exact comparison shows that nothing but the
// START and END lines is printed.
TEST_F(StringFileCheckTest, AMissingFileIsNoFailure) {
  CapturedConsole console;
  EXPECT_EQ(CheckStringFile(1), 0);
  EXPECT_EQ(console.output(), "\n\rCheckStringFile() START string 1\n\rCheckStringFile() END   result 0\n\r");
}

// One way to damage the file and the traces it must leave. The outcome itself is not a field,
// because the loop expects -1 for each case.
struct Damage {
  const char* name;
  // Gets a copy of the good file and the object offsets of the undamaged one.
  std::function<void(Bytes*, const std::vector<size_t>&)> apply;
  std::vector<std::string> shown;     // on the console
  // Mostly output of later steps, whose absence shows that the check stopped where the damage
  // lies.
  std::vector<std::string> notShown;
  std::string errorLine;              // posted to the error queue, "" none
};

TEST_F(StringFileCheckTest, EachKindOfDamageFailsTheCheckWhereItLies) {
  SaveString(4);
  const std::vector<Damage> cases = {
      {"a file shorter than its header", [](Bytes* b, auto&) { b->resize(100); },
       {"CheckStringFile() END   result -1"}, {"FileHeader:", "CheckStringData() START"},
       "ERROR - String File Read Failed!  , CheckStringFile(), No data available"},
      {"segment one of length 0",
       [](Bytes* b, auto&) {
         auto* h = reinterpret_cast<DataFileHeader*>(b->data());
         // Only the length is wrong: the header is sealed again below, so its check code cannot be
         // what fails.
         h->segmentOne.length = 0;
         h->checkCode = AddCheckCode(h, sizeof *h);
       },
       {"FileHeader:"}, {"CheckStringData() START", "Check Code Verify"}, ""},
      {"a segment length beyond its description",
       [](Bytes* b, auto&) {
         auto* h = reinterpret_cast<DataFileHeader*>(b->data());
         // The header's own code is made good again, so the failure comes from the length itself,
         // which is refused as out of range.
         h->segmentTwo.length = 100000;
         h->checkCode = AddCheckCode(h, sizeof *h);
       },
       {}, {"CheckStringData() START"}, "ERROR - Check Code Verify Failed! Length out of range, CheckStringFile()"},
      {"a bad file header check code", [](Bytes* b, auto&) { (*b)[152] ^= 1; }, {},
       {"CheckStringData() START"}, "ERROR - Check Code Verify Failed!"},
      {"a string object longer than its record", [](Bytes* b, auto& o) { Lengthen(b, o[kStringObject], 400); },
       {"CheckStringData() ERROR - String Data Too Long, 400\n\r", "CheckStringData() END   result -1"},
       {"CheckAnalogProperty() START"}, ""},
      {"an analog object of an old version",
       [](Bytes* b, auto& o) { Reseal(b, o[kFirstStringAnalog], [](ObjectHeader* h) { h->objectVersion = 2; }); },
       {"CheckAnalogProperty() END   result 4294967295\n\r"}, {"Check 3 discrete property objects"},
       "ERROR - Analog Property Header Read Failed! Old Version, CheckAnalogProperty(), No Error Number"},
      {"an analog object of another type",
       [](Bytes* b, auto& o) {
         // The object keeps its place and length and gets a good code, so the type is the only
         // thing left to complain about.
         Reseal(b, o[kFirstStringAnalog], [](ObjectHeader* h) { h->objectType = FileObjectType::discreteData; });
       },
       {"CheckAnalogProperty() ObjectType header 'discreteData', expected 'analogData'\n\r"}, {},
       "ERROR - Analog Property Header Read Failed! Bad Object Type, CheckAnalogProperty(), No Error Number"},
      {"a discrete object of an old version",
       [](Bytes* b, auto& o) { Reseal(b, o[kFirstStringDiscrete], [](ObjectHeader* h) { h->objectVersion = 1; }); },
       {"CheckDiscreteProperty() ERROR - Old Version?\n\r", "CheckDiscreteProperty() END   result -1"},
       {"jars in this string"}, ""},
      {"a jar object of an old version",
       [](Bytes* b, auto& o) { Reseal(b, o[JarObject(1)], [](ObjectHeader* h) { h->objectVersion = 1; }); },
       {"CheckjarData() ERROR - Old Version?\n\r", "CheckStringFile() END   result -1"},
       {"string 1, jar 1, result"}, ""},
      {"a jar header with a bad check code", [](Bytes* b, auto& o) { (*b)[o[JarObject(2)] + 30] ^= 0x20; },
       {"string 1, jar 1, result 0", "CheckStringFile() END   result -1"}, {"string 1, jar 2, result"},
       "ERROR - Check Code Verify Failed!"},
  };
  for (const Damage& damage : cases) {
    SCOPED_TRACE(damage.name);
    // Empties the error queue, so that lines left by the case before are not counted for this one.
    TakeQueueLines(kErrorQueueKey);
    // Each case starts from the good file, so damages never add up.
    Bytes bytes = file_;
    damage.apply(&bytes, offsets_);
    int result = 0;
    const std::string out = Check(bytes, &result);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(out.ends_with("CheckStringFile() END   result -1\n\r")) << out;
    for (const std::string& text : damage.shown) EXPECT_TRUE(Contains(out, text)) << text << "\n" << out;
    for (const std::string& text : damage.notShown) EXPECT_FALSE(Contains(out, text)) << text << "\n" << out;
    const std::vector<std::string> errors = TakeQueueLines(kErrorQueueKey);
    if (damage.errorLine.empty()) {
      // The streamed message is evaluated only when the expectation fails, so front() is not
      // called on an empty list.
      EXPECT_TRUE(errors.empty()) << errors.front();
    } else {
      // Guards the front() below; as an ASSERT it also ends the remaining cases.
      ASSERT_FALSE(errors.empty());
      EXPECT_TRUE(errors.front().starts_with(damage.errorLine)) << errors.front();
    }
  }
}

// The bit is flipped without sealing the header again, so the second of the string's five analog
// objects fails on its check code. All five are still started and four pass, but the total is a
// failure and the discrete objects are not begun.
TEST_F(StringFileCheckTest, AnAnalogObjectWithABadCheckCodeFailsAndTheNextIsStillChecked) {
  SaveString(2);
  Bytes bytes = file_;
  bytes[offsets_[kFirstStringAnalog + 1] + 30] ^= 0x01;  // in its name
  int result = 0;
  const std::string out = Check(bytes, &result);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(Count(out, "CheckAnalogProperty() START \n\r"), 5u);
  EXPECT_EQ(Count(out, "CheckAnalogProperty() END   result 0\n\r"), 4u);
  // The analog check prints its -1 as an unsigned 32-bit number, hence 4294967295.
  EXPECT_EQ(Count(out, "CheckAnalogProperty() END   result 4294967295\n\r"), 1u);
  EXPECT_FALSE(Contains(out, "Check 3 discrete property objects"));
}

TEST_F(StringFileCheckTest, AnOverlongAnalogObjectIsNeverReadPastItsRecordAndTheNextStaysInStep) {
  SaveString(2);
  Bytes bytes = file_;
  // The 5000 bytes are really in the file, so the check has to skip all of them to find the next
  // header.
  Lengthen(&bytes, offsets_[kFirstStringAnalog], 5000);
  int result = 0;
  const std::string out = Check(bytes, &result);
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(Contains(out, "ERROR - Analog Property Header Read Failed! Object Too Long, CheckAnalogProperty()"));
  EXPECT_EQ(Count(out, "CheckAnalogProperty() END   result 0\n\r"), 4u) << "the four behind it are read in place";
}

TEST_F(StringFileCheckTest, AnOverlongJarObjectLeavesTheJarsRowAlone) {
  SaveString(2);
  Bytes bytes = file_;
  Lengthen(&bytes, offsets_[JarObject(1)], 4000);
  // 99 differs from the file's 1201, so a load that should not happen would show.
  JarRecord(1).usVtlBatJarCellInitialAdmittance = 99;
  const VtlBatJarDefinations before = JarRecord(1);
  // Jar 2's record is compared too, since a copy longer than a record would run on into another
  // row.
  const VtlBatJarDefinations neighbour = JarRecord(2);
  int result = 0;
  const std::string out = Check(bytes, &result);
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(Contains(out, "CheckjarData() ERROR - Jar Data Too Long, 4000\n\r")) << out;
  EXPECT_EQ(std::memcmp(&JarRecord(1), &before, sizeof before), 0);
  EXPECT_EQ(std::memcmp(&JarRecord(2), &neighbour, sizeof neighbour), 0);
}

TEST_F(StringFileCheckTest, AFileEndingInsideAJarKeepsThatJarWhole) {
  SaveString(3);
  Bytes bytes = file_;
  // Leaves jar 3's header whole and 50 bytes of its data, so the header passes and the read of the
  // record falls short.
  bytes.resize(offsets_[JarObject(3)] + sizeof(ObjectHeader) + 50);
  JarRecord(3).usVtlBatJarCellInitialAdmittance = 42;
  int result = 0;
  const std::string out = Check(bytes, &result);
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(Contains(out, "CheckjarData() ERROR - Jar Data Read\n\r"));
  // The file holds 1203 for this jar; 42 shows that no part of the short record reached the store.
  EXPECT_EQ(JarRecord(3).usVtlBatJarCellInitialAdmittance, 42);
  EXPECT_EQ(JarRecord(2).usVtlBatJarCellInitialAdmittance, 1202);
}

TEST_F(StringFileCheckTest, ADiscreteObjectOfLengthZeroFailsWithoutAMessage) {
  SaveString(2);
  Bytes bytes = file_;
  // Sealed again with a good code, so the length of 0 is the only fault in the header.
  Reseal(&bytes, offsets_[kFirstStringDiscrete], [](ObjectHeader* h) { h->objectLength = 0; });
  int result = 0;
  const std::string out = Check(bytes, &result);
  EXPECT_EQ(result, -1);
  const size_t start = out.find("\n\rCheckDiscreteProperty() START \n\r");
  const size_t end = out.find("CheckDiscreteProperty() END   result -1\n\r");
  // Both positions must be found before the text is cut: substr throws when it starts at npos.
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const std::string between = out.substr(start, end - start);
  EXPECT_TRUE(Contains(between, "ObjectHeader:")) << "only the header is shown";
  EXPECT_FALSE(Contains(between, "ERROR")) << between;
  EXPECT_TRUE(TakeQueueLines(kErrorQueueKey).empty());
}

TEST_F(StringFileCheckTest, AJarWithUnsavedChangesKeepsItsRecordAndItsCounter) {
  SaveString(3);
  JarRecord(2).usVtlBatJarCellInitialAdmittance = 555;
  // The raised counter is what protects jar 2; jar 3 below is changed without it and is
  // overwritten by the file's 1203.
  RaiseUpdateCounter(JarRecord(2).usVtlBatJarUpdateRequired);
  JarRecord(3).usVtlBatJarCellInitialAdmittance = 666;  // changed, but not waiting for a save
  int result = -1;
  const std::string out = Check(file_, &result);
  EXPECT_EQ(result, 0) << "the file itself is good";
  const uint16_t row = Find(ptrVtlBatBatteryIndex, 1, 2);
  EXPECT_TRUE(Contains(out, "CheckjarData() jar 2, row " + std::to_string(row) +
                                " has unsaved changes (update counter 1): kept, the file's record differs\n\r"))
      << out;
  EXPECT_EQ(JarRecord(2).usVtlBatJarCellInitialAdmittance, 555);
  EXPECT_EQ(ReadUpdateCounter(JarRecord(2).usVtlBatJarUpdateRequired), 1) << "still saved by gn5main";
  EXPECT_EQ(JarRecord(3).usVtlBatJarCellInitialAdmittance, 1203);
}

TEST_F(StringFileCheckTest, JarsTheStoreLacksAreCreatedBeforeTheirRecordsAreLoaded) {
  SaveString(4);
  FreshStore();
  // Creates the string without its jars. The jar count is then set by hand, so the store names
  // four jars and holds none.
  ASSERT_LT(CreateString(1), kMaxStrings);
  ptrVtlBatStringObjects[Find(ptrVtlBatStringIndex, 1)].usVtlBatStringJars = 4;
  ASSERT_EQ(Find(ptrVtlBatBatteryIndex, 1, 3), kNoRow);
  int result = -1;
  Check(file_, &result);
  EXPECT_EQ(result, 0);
  for (uint16_t jar = 1; jar <= 4; ++jar) {
    EXPECT_EQ(JarRecord(jar).usVtlBatJarCellInitialAdmittance, 1200 + jar);
    // The saved name has two spaces where a newly created jar has a comma, so this tells a loaded
    // name from one given at creation.
    EXPECT_STREQ(JarRecord(jar).cVtlBatJarName, ("String 1  Cell " + std::to_string(jar)).c_str()) << "as saved";
  }

  // A jar object that fails its tests: the jar made for it keeps its new name.
  FreshStore();
  ASSERT_LT(CreateString(1), kMaxStrings);
  ptrVtlBatStringObjects[Find(ptrVtlBatStringIndex, 1)].usVtlBatStringJars = 4;
  Bytes bytes = file_;
  Reseal(&bytes, offsets_[JarObject(1)], [](ObjectHeader* h) { h->objectVersion = 1; });
  Check(bytes, &result);
  EXPECT_EQ(result, -1);
  EXPECT_STREQ(JarRecord(1).cVtlBatJarName, "String 1, Cell 1");
  // Jars are created one at a time as the check reaches them, so after jar 1 fails jar 2 was never
  // made.
  EXPECT_EQ(Find(ptrVtlBatBatteryIndex, 1, 2), kNoRow);
}

TEST_F(StringFileCheckTest, AStringMissingFromTheStoreEndsTheCheckBeforeTheJars) {
  SaveString(2);
  // The file is good and only the store is empty, so the failure comes from the missing string and
  // not from the data.
  FreshStore();
  int result = 0;
  const std::string out = Check(file_, &result);
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(Contains(out, "CheckStringFile() ERROR - String 1 not in the store?\n\r"));
  EXPECT_FALSE(Contains(out, "CheckjarData"));
  // No jar may be created for a string that the store does not have.
  EXPECT_EQ(Find(ptrVtlBatBatteryIndex, 1, 1), kNoRow);
}

}  // namespace
