/*
 * Tests that turn the records in shared memory into file objects and back. On the way out a record
 * goes through a write function into a DataFileWriter, whose bytes are inspected or committed to a
 * file. On the way in, bytes from a DataFileBuilder, a committed file or a Python script pass
 * through a DataFileCursor and a read function back into a chosen row. The fixture builds a
 * temporary root, the segments, the log queues and the property lists for each test, and these
 * have to exist before a reader or writer is called. Update counters tie both directions together:
 * writers claim them, a successful commit lowers them, and readers clear or raise them.
 */
#include <fcntl.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "ConsoleCapture.h"
#include "DataFileObjects.h"
#include "DataFileTestSupport.h"
#include "DevicePath.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "TemporaryRoot.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Copies the raw memory of a record, padding included, so that two snapshots can be compared byte
// for byte. Pass a shorter length to leave out fields behind the stored part, as the golden test
// does with 220 for a string; a length above sizeof(Record) would read past the record.
template <typename Record>
std::vector<uint8_t> BytesOf(const Record& record, size_t length = sizeof(Record)) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
  return std::vector<uint8_t>(p, p + length);
}

// Overwrites the whole record with a pattern, markers and update counters included, so a test that
// needs a valid marker must set it afterwards. Seed 3 gives 3, 10, 17 and so on, modulo 256. As 7
// is odd, a value comes back only after 256 bytes, which makes shifted or partly copied data
// visible.
template <typename Record>
void Fill(Record* record, uint8_t seed) {
  uint8_t* p = reinterpret_cast<uint8_t*>(record);
  for (size_t i = 0; i < sizeof(Record); ++i) p[i] = static_cast<uint8_t>(seed + i * 7);
}

// The bytes of objects as a writer lays them out (the file header dropped).
std::vector<uint8_t> Objects(const std::function<void(DataFileBuilder&)>& add) {
  // The builder lives only in this function. The result is a copy that starts at the first
  // ObjectHeader, so a DataFileCursor can be handed straight to a reader without a ReadHeader call
  // first.
  DataFileBuilder builder;
  add(builder);
  const std::vector<uint8_t>& all = builder.Bytes();
  return std::vector<uint8_t>(all.begin() + sizeof(DataFileHeader), all.end());
}

// Builds one object with a freely chosen type, version and length, so a test can claim more or
// less than the real record holds. The record must point to at least length bytes. Capturing by
// reference is fine because Objects calls the lambda before it returns.
std::vector<uint8_t> Object(FileObjectType type, uint32_t version, uint32_t id, const char* name,
                            const void* record, uint32_t length) {
  return Objects([&](DataFileBuilder& b) { b.AddObject(type, version, id, name, record, length); });
}

// Copies with memcpy because an object may start at an offset that does not suit the alignment of
// ObjectHeader. There is no bounds check: the caller must know that a whole header lies behind the
// offset, which is why tests assert the size of the bytes first.
ObjectHeader HeaderAt(const std::vector<uint8_t>& bytes, size_t offset) {
  ObjectHeader header;
  memcpy(&header, bytes.data() + offset, sizeof header);
  return header;
}

// Drains the debug queue and returns its texts in the order received. Reading removes the
// messages, so a call whose result is ignored serves to drop older lines before the step under
// test. With flags 0 msgget only looks up an existing queue; if there is none, id is -1 and the
// result is empty.
std::vector<std::string> DebugLines() {
  std::vector<std::string> lines;
  int id = msgget(kDebugQueueKey, 0);
  EventMsg msg;
  while (id >= 0 && ReceiveLogMessage(id, &msg) >= 0) lines.push_back(msg.msgText);
  return lines;
}

// Gives each test its own device root and freshly set up segments. Tests address records by row
// through the global ptr... arrays and must not count on values left there by another test.
class DataFileObjectsTest : public ::testing::Test {
 protected:
  // The order matters. The root comes first because the later steps work on paths below it, and
  // the segments come before InitDataFileAccess because the property lists keep pointers into
  // them. The argument 1 forces the lists to be rebuilt; with 0, lists built for an earlier test
  // would stay, along with their old pointers.
  void SetUp() override {
    root_ = temporaryRoot_.MakeDeviceRoot("gn5-objects", {"/home/admin"});
    CheckDirectory();
    CreateAllSharedMemory();
    InitLogQueues("test");
    InitDataFileAccess(1);
  }
  // Passing nullptr brings back the normal file functions. A replacement table can be a local
  // variable of a test, so the pointer to it must not outlive that test.
  void TearDown() override {
    SetDataFileIo(nullptr);
    DetachAllSharedMemory(1);
    temporaryRoot_.Remove();
  }
  // Maps a file name to the data directory below the temporary root, so a commit in a test does
  // not touch the real /home/admin/data.
  std::string DataPath(const char* name) { return DevicePath(std::string("/home/admin/data/") + name); }

  TemporaryRoot temporaryRoot_;
  // Kept for the golden test, which passes it to the script as output directory and reads
  // objects.d from there.
  std::string root_;
};

// ---------------------------------------------------------------- writing

TEST_F(DataFileObjectsTest, EachKindIsWrittenWithItsHeaderAndStoredPart) {
  // Each record gets its own seed, so a writer that took the wrong array would store bytes that
  // differ from the expected ones. The pattern also leaves nonzero bytes in the update counters,
  // which is what makes the check for a stored 0 meaningful.
  Fill(ptrCommonNonvolatileMemory, 1);
  Fill(ptrVtlBatAgentObjects, 2);
  Fill(&ptrEntityPhyObjects[3], 3);
  Fill(&ptrVtlEntityStatusTableObjects[3], 4);
  Fill(&ptrVtlBatStringObjects[4], 5);
  Fill(&ptrVtlBatVirtualStringObjects[5], 6);
  Fill(&ptrVtlBatBatteryObjects[6], 7);
  Fill(&ptrVtlBatJarBirthCertificateObjects[6], 8);
  Fill(&ptrVtlBatStringVoltageAP[4], 9);
  Fill(&ptrVtlBatStringSensorComStatusDP[4], 10);
  // Names without commas, so that the stored bytes are the record's.
  memset(ptrVtlBatStringObjects[4].vtlBatStringName, 0, 33);
  strcpy(ptrVtlBatStringObjects[4].vtlBatStringName, "String five");
  memset(ptrVtlBatBatteryObjects[6].cVtlBatJarName, 0, 36);
  strcpy(ptrVtlBatBatteryObjects[6].cVtlBatJarName, "String 5 Jar 7");

  // One row for each kind of object: the call that writes it, the header fields it must produce,
  // and the record whose first length bytes must follow the header.
  struct Case {
    const char* what;
    std::function<int(DataFileWriter*)> write;
    FileObjectType type;
    uint32_t version, length, id;
    const char* name;
    const void* record;
    size_t counterOffset;  // inside the stored part: carried as 0
  };
  // No real offset can have this value. It stands for kinds where no counter is expected inside
  // the stored part, so the bytes must equal the record without exception. For a string, for
  // example, the counter sits at byte 276 while only 220 bytes are stored.
  const size_t none = SIZE_MAX;
  // The number given to a writer and the row are separate arguments: string 5 lives in row 4, jar
  // 7 in row 6. The virtual string shows that the object id need not be the number passed in: 302
  // is stored as id 15. For properties the id comes from the list entry, not from the row.
  const Case cases[] = {
      {"nonvolatile", WriteNonvolatileData, FileObjectType::nonvData, 1, 468, 1, "NonvolatileData",
       ptrCommonNonvolatileMemory, none},
      {"site", WriteSiteData, FileObjectType::siteData, 1, 268, 0, "Site Data", ptrVtlBatAgentObjects, none},
      {"string", [](DataFileWriter* f) { return WriteStringData(f, 5, 4); }, FileObjectType::stringData, 1, 220,
       5, "String Data", &ptrVtlBatStringObjects[4], none},
      {"virtual string", [](DataFileWriter* f) { return WriteVirtualStringData(f, 302, 5); },
       FileObjectType::fot_vstringData, 1, 220, 15, "Virtual String Data", &ptrVtlBatVirtualStringObjects[5], none},
      {"jar", [](DataFileWriter* f) { return WriteJarData(f, 7, 6); }, FileObjectType::fot_jarData, 2, 140, 7,
       "Jar Data", &ptrVtlBatBatteryObjects[6], none},
      {"birth certificate", [](DataFileWriter* f) { return WriteJarBirthCertificate(f, 7, 6); },
       FileObjectType::fot_jarBirthCertificate, 1, 648, 7, "Jar Birth Certificate",
       &ptrVtlBatJarBirthCertificateObjects[6], none},
      {"analog property", [](DataFileWriter* f) { return WriteAnalogProperty(f, &stringAnalogList.entry[0], 4); },
       FileObjectType::analogData, 1, 80, 1, "StringVoltageAP", &ptrVtlBatStringVoltageAP[4],
       offsetof(AnalogProperties, usUpdateRequired)},
      {"discrete property",
       [](DataFileWriter* f) { return WriteDiscreteProperty(f, &stringDiscreteList.entry[1], 4); },
       FileObjectType::discreteData, 2, 228, 2, "StringSensorComStatusDP", &ptrVtlBatStringSensorComStatusDP[4],
       offsetof(DiscreteProperties, usUpdateRequired)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new writer for each case puts the object directly behind the file header, so the offsets
    // below are the same for all kinds.
    DataFileWriter writer;
    std::string out = ConsoleOutput([&] { EXPECT_EQ(c.write(&writer), 0); });
    const std::vector<uint8_t>& bytes = writer.Bytes();
    // Must be an ASSERT, since the reads below rely on these bytes being there. For a string the
    // sum is 160 + 60 + 220 = 440.
    ASSERT_EQ(bytes.size(), sizeof(DataFileHeader) + sizeof(ObjectHeader) + c.length);
    ObjectHeader header = HeaderAt(bytes, sizeof(DataFileHeader));
    // The header has two lengths: length is the size of the header itself, objectLength that of
    // the stored part behind it. Likewise version belongs to the header and objectVersion to the
    // record layout.
    EXPECT_EQ(header.length, 60u);
    EXPECT_EQ(header.version, 1u);
    EXPECT_EQ(header.objectType, c.type);
    EXPECT_EQ(header.objectVersion, c.version);
    EXPECT_EQ(header.objectLength, c.length);
    EXPECT_EQ(header.objectId, c.id);
    EXPECT_STREQ(header.objectName, c.name);
    // A result of 0 means that the check code matches the 60 header bytes. Readers depend on it:
    // AFailedHeaderCheckFailsEveryKind changes one byte of the name and expects them all to refuse
    // the object.
    EXPECT_EQ(VerifyCheckCode(&header, 60, header.checkCode), 0);
    std::vector<uint8_t> stored(bytes.begin() + sizeof(DataFileHeader) + sizeof(ObjectHeader), bytes.end());
    std::vector<uint8_t> expected(static_cast<const uint8_t*>(c.record),
                                  static_cast<const uint8_t*>(c.record) + c.length);
    // The counter is two bytes wide and is expected as 0 in the file although the record in memory
    // still holds the pattern. A stored nonzero value would describe a change that this very file
    // already contains.
    if (c.counterOffset != none) expected[c.counterOffset] = expected[c.counterOffset + 1] = 0;
    EXPECT_EQ(stored, expected);
    if (std::string(c.what) == "nonvolatile") {
      EXPECT_TRUE(Contains(out, "WriteNonvolatileData() START FILE* "));
      EXPECT_TRUE(Contains(out, "ObjectHeader: NonvolatileData"));
      EXPECT_TRUE(Contains(out, "WriteNonvolatileData() END   result 0\n\r"));
    }
  }
}

TEST_F(DataFileObjectsTest, EntityWritesItsDataThenItsStatus) {
  // One call writes two objects from two arrays, both from row 2 and both under id 111. The
  // different seeds keep the two records apart.
  Fill(&ptrEntityPhyObjects[2], 3);
  Fill(&ptrVtlEntityStatusTableObjects[2], 4);
  DataFileWriter writer;
  ASSERT_EQ(WriteEntityData(&writer, 111, 2), 0);
  const std::vector<uint8_t>& bytes = writer.Bytes();
  // The sum is 816 bytes. The status header therefore begins at 160 + 60 + 488 = 708, directly
  // behind the entity's stored part.
  ASSERT_EQ(bytes.size(), 160u + 60 + 488 + 60 + 48);
  ObjectHeader data = HeaderAt(bytes, 160);
  ObjectHeader status = HeaderAt(bytes, 160 + 60 + 488);
  EXPECT_EQ(data.objectType, FileObjectType::fot_entityData);
  EXPECT_EQ(data.objectVersion, 1u);
  EXPECT_EQ(data.objectId, 111u);
  EXPECT_STREQ(data.objectName, "Entity Data");
  EXPECT_EQ(status.objectType, FileObjectType::fot_entityStatus);
  EXPECT_EQ(status.objectVersion, 2u);
  EXPECT_EQ(status.objectLength, 48u);
  EXPECT_EQ(status.objectId, 111u);
  EXPECT_STREQ(status.objectName, "Entity Status");
  // The entity's counter lies inside its stored part and is stored as 0.
  uint16_t storedCounter;
  // The stored part starts at 220, which is 160 for the file header plus 60 for the object header.
  // The field is copied out because its address in the byte vector need not be aligned for a
  // uint16_t.
  memcpy(&storedCounter, bytes.data() + 220 + offsetof(EntityPhyDefinations, usEntPhysicalUpdateRequired), 2);
  EXPECT_EQ(storedCounter, 0);
  // The data record and the status record have a counter each, and both must be claimed so that a
  // commit can lower both.
  EXPECT_EQ(writer.ClaimCount(), 2u);
}

TEST_F(DataFileObjectsTest, MissingFileOrRecordIsRefused) {
  // The refusals cover a null writer, a row one past the last (kMaxStrings), a negative row and
  // the kNoDataFileRow value. Each returns -1 before it touches a record.
  EXPECT_EQ(WriteJarData(nullptr, 1, 0), -1);
  std::string out = ConsoleOutput([] { EXPECT_EQ(WriteJarBirthCertificate(nullptr, 1, 0), -1); });
  EXPECT_TRUE(Contains(out, "ERROR - Pointer Failed! file, WriteJarBirthCertificate()"));
  DataFileWriter writer;
  EXPECT_EQ(WriteStringData(&writer, 1, kMaxStrings), -1);
  EXPECT_EQ(WriteEntityData(&writer, 1, -1), -1);
  EXPECT_EQ(WriteAnalogProperty(&writer, &stringAnalogList.entry[0], kNoDataFileRow), -1);
  // A refused write must add nothing at all. Half an object, or a header alone, would make a
  // reader take the following bytes for the wrong object.
  EXPECT_EQ(writer.Bytes().size(), sizeof(DataFileHeader));
}

// ---------------------------------------------------------------- names with commas

TEST_F(DataFileObjectsTest, CommaInAStringNameIsWrittenAsABlank) {
  // The comma is replaced, not removed, so the length of the name stays the same: "North, rack 2"
  // has a blank behind the comma and comes out with two blanks.
  VtlBatStringDefinations& string = ptrVtlBatStringObjects[0];
  string.usVtlBatStringInitialized = kVtlBatStringMarker;
  strcpy(string.vtlBatStringName, "North, rack 2");
  DataFileWriter writer;
  ASSERT_EQ(WriteStringData(&writer, 1, 0), 0);
  const std::vector<uint8_t>& bytes = writer.Bytes();
  // 220 is the start of the stored part and 8 the offset of the name within the record.
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 220 + 8), "North  rack 2");
  // The writer changes the record in shared memory too, so memory and file hold the same name
  // after the save.
  EXPECT_STREQ(string.vtlBatStringName, "North  rack 2");
}

TEST_F(DataFileObjectsTest, ReadingANameWithACommaMarksTheRecordForRewriting) {
  // The two rows cover both outcomes. A name with a comma is altered on reading, so memory no
  // longer equals the file and the counter goes from 0 to 1. A plain name leaves them equal, so a
  // counter of 3 drops to 0.
  struct Case {
    const char* name;
    uint16_t counterBefore;
    const char* restored;
    uint16_t counterAfter;
  };
  for (const Case& c : {Case{"East, row 1", 0, "East  row 1", 1}, Case{"East row 1", 3, "East row 1", 0}}) {
    SCOPED_TRACE(c.name);
    VtlBatStringDefinations stored{};
    stored.usVtlBatStringInitialized = kVtlBatStringMarker;
    stored.usVtlBatStringJars = 12;
    strcpy(stored.vtlBatStringName, c.name);
    std::vector<uint8_t> bytes = Object(FileObjectType::stringData, 1, 3, "String Data", &stored, 220);
    VtlBatStringDefinations& string = ptrVtlBatStringObjects[2];
    string = VtlBatStringDefinations{};
    // Set after the record is reset, since the assignment above clears it. The counter lies behind
    // the 220 stored bytes, so its final value is the reader's own doing and not something copied
    // from the file.
    string.usVtlBatStringUpdateRequired = c.counterBefore;
    DataFileCursor cursor(bytes);
    EXPECT_EQ(ReadStringData(&cursor, 3, 2), 0);
    EXPECT_STREQ(string.vtlBatStringName, c.restored);
    EXPECT_EQ(string.usVtlBatStringJars, 12);
    EXPECT_EQ(string.usVtlBatStringUpdateRequired, c.counterAfter);
  }
}

// ---------------------------------------------------------------- old versions

TEST_F(DataFileObjectsTest, JarVersionOneIsConvertedAndWrittenAgainAtVersionTwo) {
  // Version 1 has the same length of 140 as version 2, and the fields checked here are taken over
  // from the same struct. The conversion shows in the raised counter, which makes the next save
  // write the record again.
  VtlBatJarDefinations stored{};
  stored.usVtlBatBatteryInitialized = kVtlBatJarMarker;
  strcpy(stored.cVtlBatJarName, "Old jar");
  stored.usVtlBatJarCellInitialAdmittance = 1234;
  std::vector<uint8_t> bytes = Object(FileObjectType::fot_jarData, 1, 5, "Jar Data", &stored, 140);
  VtlBatJarDefinations& jar = ptrVtlBatBatteryObjects[44];
  jar = VtlBatJarDefinations{};
  // Empties the queue of earlier messages; otherwise the count of exactly one debug line below
  // would not hold.
  DebugLines();
  DataFileCursor cursor(bytes);
  // The arguments are jar number 5, row 44 and string 2; the number and the string serve the
  // messages, the row picks the record. The result is 0 although the console text says ERROR,
  // because an old version is handled and the load goes on.
  std::string out = ConsoleOutput([&] { EXPECT_EQ(ReadJarData(&cursor, 5, 44, 2), 0); });
  EXPECT_TRUE(Contains(out, "ReadJarData() ERROR - Jar Data Old Version 1? string 2, jar 5\n\r"));
  EXPECT_TRUE(Contains(out, "ReadJarData() Read old record version length 140\n\r"));
  std::vector<std::string> debug = DebugLines();
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_EQ(debug[0], "ReadJarData(), Convert Jar Data ver 1 to ver 2, string 2, jar 5, row 44");
  EXPECT_STREQ(jar.cVtlBatJarName, "Old jar");
  EXPECT_EQ(jar.usVtlBatJarCellInitialAdmittance, 1234);
  EXPECT_EQ(jar.usVtlBatJarUpdateRequired, 1);
  EXPECT_EQ(cursor.Remaining(), 0u);

  // Completes the upgrade: the same row written again carries object version 2, so the next load
  // needs no conversion.
  DataFileWriter writer;
  ASSERT_EQ(WriteJarData(&writer, 5, 44), 0);
  EXPECT_EQ(HeaderAt(writer.Bytes(), 160).objectVersion, 2u);
}

TEST_F(DataFileObjectsTest, DiscreteVersionOneIsSkippedAndMarked) {
  // Unlike a jar, a version 1 discrete property is not converted. Its bytes are passed over, the
  // values already in memory stay, and the counter is set to 1, whatever it was before, so that
  // the next save replaces the old object.
  DiscreteProperties& record = ptrVtlBatStringDischargeStatusDP[1];
  Fill(&record, 40);
  record.usUpdateRequired = 5;
  DiscreteProperties before = record;
  DiscreteProperties stored{};
  stored.usInitialized = kDiscretePropertiesInitialized;
  std::vector<uint8_t> bytes = Objects([&](DataFileBuilder& b) {
    b.AddObject(FileObjectType::discreteData, 1, 1, "StringDischargeStatusDP", &stored, 228);
    // A second object follows so that the end position can be told from the end of the data.
    // Nothing reads it here.
    b.AddObject(FileObjectType::analogData, 1, 1, "next", &stored, 80);
  });
  DataFileCursor cursor(bytes);
  std::string out = ConsoleOutput([&] { EXPECT_EQ(ReadDiscreteProperty(&cursor, &stringDiscreteList.entry[0], 1), 0); });
  EXPECT_TRUE(Contains(out, "ReadDiscreteProperty() ERROR - StringDischargeStatusDP Old Version 1?\n\r"));
  EXPECT_TRUE(Contains(out, "ReadDiscreteProperty() Read old version length 228\n\r"));
  EXPECT_EQ(record.usUpdateRequired, 1);
  // The counter is the one field meant to change. Putting the old value back lets the comparison
  // cover every other byte of the record.
  record.usUpdateRequired = before.usUpdateRequired;
  EXPECT_EQ(BytesOf(record), BytesOf(before)) << "the creator's values stay";
  // The old object is consumed whole, 60 + 228 = 288 bytes, although nothing of it was restored.
  // Stopping short would make the next read take property bytes for a header.
  EXPECT_EQ(cursor.Position(), 60u + 228);  // the next object is where the reading goes on
}

TEST_F(DataFileObjectsTest, AnalogVersionTwoFailsWithOldVersion) {
  // For analog properties a version other than 1 is an error: the reader returns -1 and leaves the
  // record alone, where a jar or a discrete property of an old version returns 0. The pattern in
  // the record would reveal a partial copy.
  AnalogProperties& record = ptrVtlBatStringVoltageAP[0];
  Fill(&record, 9);
  AnalogProperties before = record;
  AnalogProperties stored{};
  stored.usInitialized = kAnalogPropertiesInitialized;
  std::vector<uint8_t> bytes = Object(FileObjectType::analogData, 2, 1, "StringVoltageAP", &stored, 80);
  DataFileCursor cursor(bytes);
  std::string out = ConsoleOutput([&] { EXPECT_EQ(ReadAnalogProperty(&cursor, &stringAnalogList.entry[0], 0), -1); });
  EXPECT_TRUE(Contains(out, "ERROR - Analog Property Header Read Failed! Old Version, ReadAnalogProperty()"));
  EXPECT_TRUE(Contains(out, "ObjectHeader: StringVoltageAP"));
  EXPECT_EQ(BytesOf(record), BytesOf(before));
}

TEST_F(DataFileObjectsTest, RestoredAnalogKeepsItsValueReferenceAndStartsNominal) {
  // The record and the stored object disagree in every field checked here except the
  // marker-independent defaults, so each expectation tells which side a value came from. Kept from
  // memory are valueOffset and usAnalogIndexRow; limits, texts and the enable flags come from the
  // file.
  AnalogProperties& record = ptrVtlBatStringCurrentAP[3];
  record = AnalogProperties{};
  // For row 3 this gives 1092 + 220 = 1312. The reference belongs to whoever set up the segment,
  // so the 999 in the file must not replace it.
  record.valueOffset = 3 * 364 + 220;
  record.usAnalogIndexRow = 17;
  record.usUpdateRequired = 4;
  AnalogProperties stored{};
  stored.valueOffset = 999;
  stored.enumPropertiesStorage = ObjectStorage::nonVolatileStorage;
  stored.eRef = refKey::refString;
  stored.enumAnalogAlarmEnable = AnalogEnable::enableAll;
  stored.intLOLO = -20;
  stored.intHIHI = 300;
  strcpy(reinterpret_cast<char*>(stored.strTrapText), "Float current");
  // The file holds an alarm that was active when it was saved. After loading, state, pending
  // status and detection time must start afresh so that the alarm is detected anew, while the last
  // intAlarmValue of 250 is kept.
  stored.enumCurrentAlarmState = cas::casHI;
  stored.intAlarmValue = 250;
  stored.ePendingAlarmStatus = kPendingHIHI;
  stored.lgAnalogAlarmDetectionTime = 123456;
  stored.usUpdateRequired = 9;
  stored.usInitialized = kAnalogPropertiesInitialized;
  stored.usAnalogIndexRow = 555;
  std::vector<uint8_t> bytes = Object(FileObjectType::analogData, 1, 2, "StringCurrentAP", &stored, 80);
  DataFileCursor cursor(bytes);
  EXPECT_EQ(ReadAnalogProperty(&cursor, &stringAnalogList.entry[1], 3), 0);
  EXPECT_EQ(record.valueOffset, 3 * 364 + 220);
  EXPECT_EQ(record.usAnalogIndexRow, 17);
  EXPECT_EQ(record.enumCurrentAlarmState, cas::casNominal);
  EXPECT_EQ(record.ePendingAlarmStatus, kPendingNone);
  EXPECT_EQ(record.lgAnalogAlarmDetectionTime, 0u);
  EXPECT_EQ(record.intAlarmValue, 250);
  EXPECT_EQ(record.intLOLO, -20);
  EXPECT_EQ(record.intHIHI, 300);
  EXPECT_EQ(record.enumAnalogAlarmEnable, AnalogEnable::enableAll);
  EXPECT_STREQ(reinterpret_cast<const char*>(record.strTrapText), "Float current");
  // Neither the 4 in memory nor the 9 in the stored object survives: after a clean read the record
  // equals the file and nothing is waiting to be saved.
  EXPECT_EQ(record.usUpdateRequired, 0);
  EXPECT_EQ(record.usInitialized, kAnalogPropertiesInitialized);
}

TEST_F(DataFileObjectsTest, RestoredDiscreteStartsNominalInEveryValue) {
  // The discrete counterpart of the analog test: valueOffset and the index row stay as they are in
  // memory, the settings come from the file, and the alarm state is reset both for the property
  // and for each of its values.
  DiscreteProperties& record = ptrVtlEntityComStatusDP[0];
  record = DiscreteProperties{};
  record.valueOffset = 48;
  record.usDiscreteIndexRow = 3;
  DiscreteProperties stored{};
  stored.charDiscreteValues = 2;
  stored.enumDiscreteAlarmState = DiscreteAlarmState::dasDiscreteMajor;
  stored.lgDiscreteAlarmDetectionTime = 77;
  stored.uiAlarmDelayTime = 30;
  // All entries of dvValues get an alarm, not just the 2 that charDiscreteValues counts, so a
  // reset that stopped at the count would be noticed. The enable setting is configuration and has
  // to survive the reset.
  for (ValidDiscreteValues& value : stored.dvValues) {
    value.enumDiscreteAlarmState = DiscreteAlarmState::dasDiscreteMinor;
    value.ePendingAlarmStatus = kPendingHI;
    value.enumDiscreteAlarmEnable = DiscreteAlarmEnable::discreteEnableMajor;
  }
  stored.usInitialized = kDiscretePropertiesInitialized;
  std::vector<uint8_t> bytes = Object(FileObjectType::discreteData, 2, 1, "EntityComStatusDP", &stored, 228);
  DataFileCursor cursor(bytes);
  EXPECT_EQ(ReadDiscreteProperty(&cursor, &entityDiscreteList.entry[0], 0), 0);
  EXPECT_EQ(record.valueOffset, 48);
  EXPECT_EQ(record.usDiscreteIndexRow, 3);
  EXPECT_EQ(record.charDiscreteValues, 2);
  EXPECT_EQ(record.uiAlarmDelayTime, 30u);
  EXPECT_EQ(record.enumDiscreteAlarmState, DiscreteAlarmState::dasNominal);
  EXPECT_EQ(record.lgDiscreteAlarmDetectionTime, 0u);
  for (const ValidDiscreteValues& value : record.dvValues) {
    EXPECT_EQ(value.enumDiscreteAlarmState, DiscreteAlarmState::dasNominal);
    EXPECT_EQ(value.ePendingAlarmStatus, kPendingNone);
    EXPECT_EQ(value.enumDiscreteAlarmEnable, DiscreteAlarmEnable::discreteEnableMajor);
  }
}

// ---------------------------------------------------------------- entity lengths

TEST_F(DataFileObjectsTest, EntityObjectLengths) {
  // Covers both sides of the 488-byte stored length of an entity: a longer object is refused, a
  // shorter one fills only the front of the record.
  EntityPhyDefinations stored;
  Fill(&stored, 50);
  stored.usEntityPhysicalInitialized = kEntityPhysicalMarker;
  // Larger than the longest object built below, so copying 500 bytes from it stays inside the
  // array. The real record sits at the front and 0x5C fills the rest.
  uint8_t big[600];
  memset(big, 0x5C, sizeof big);
  memcpy(big, &stored, sizeof stored);

  {  // 500 bytes: too long, the record untouched
    EntityPhyDefinations& entity = ptrEntityPhyObjects[1];
    Fill(&entity, 1);
    std::vector<uint8_t> before = BytesOf(entity);
    std::vector<uint8_t> bytes = Object(FileObjectType::fot_entityData, 1, 111, "Entity Data", big, 500);
    DataFileCursor cursor(bytes);
    // An entity that is too long is refused as a whole. The kinds in
    // ReadersNeverCopyMoreThanTheStoredPart behave differently: they copy what fits and pass over
    // the remainder.
    std::string out = ConsoleOutput([&] { EXPECT_EQ(ReadEntityData(&cursor, 111, 1), -1); });
    EXPECT_TRUE(Contains(out, "ERROR - Entity Data Header Failed! Data too long, ReadEntityData()"));
    EXPECT_EQ(BytesOf(entity), before);
  }
  {  // 300 bytes at version 1: only the first 300 bytes change
    EntityPhyDefinations& entity = ptrEntityPhyObjects[2];
    Fill(&entity, 2);
    // The snapshot is taken with the counter at 0 and the counter is then set to 6. Since the
    // reader resets it, the tail of the record can be compared with the snapshot without an
    // exception for these two bytes.
    entity.usEntPhysicalUpdateRequired = 0;  // the reader clears it
    std::vector<uint8_t> before = BytesOf(entity);
    entity.usEntPhysicalUpdateRequired = 6;
    // ReadEntityData reads the status object right after the data object, so a valid one has to
    // follow for the call to succeed and for the cursor to reach the end.
    VtlEntityStatusTableDefinations status{};
    status.usVtlEntityStatusInitialized = kVtlEntityStatusMarker;
    std::vector<uint8_t> bytes = Objects([&](DataFileBuilder& b) {
      b.AddObject(FileObjectType::fot_entityData, 1, 112, "Entity Data", big, 300);
      b.AddObject(FileObjectType::fot_entityStatus, 2, 112, "Entity Status", &status, 48);
    });
    DataFileCursor cursor(bytes);
    EXPECT_EQ(ReadEntityData(&cursor, 112, 2), 0);
    std::vector<uint8_t> after = BytesOf(entity);
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 300, big));
    EXPECT_TRUE(std::equal(after.begin() + 300, after.end(), before.begin() + 300));
    EXPECT_EQ(entity.usEntPhysicalUpdateRequired, 0);
    EXPECT_EQ(cursor.Remaining(), 0u);
  }
}

TEST_F(DataFileObjectsTest, EntityStatusWithAWrongMarkerIsKeptAndMarked) {
  // A bad status does not fail the entity. The stored status has marker 0, so the reader keeps the
  // one in memory, returns 0 and sets the counter to 1 so that the next save puts a good status
  // into the file. The letters k and x show which copy is in the row.
  VtlEntityStatusTableDefinations& status = ptrVtlEntityStatusTableObjects[0];
  status = VtlEntityStatusTableDefinations{};
  status.usVtlEntityStatusInitialized = kVtlEntityStatusMarker;
  status.nvSpare[0] = 'k';
  EntityPhyDefinations entity{};
  entity.usEntityPhysicalInitialized = kEntityPhysicalMarker;
  VtlEntityStatusTableDefinations stored{};
  stored.nvSpare[0] = 'x';
  std::vector<uint8_t> bytes = Objects([&](DataFileBuilder& b) {
    b.AddObject(FileObjectType::fot_entityData, 1, 1, "Entity Data", &entity, 488);
    b.AddObject(FileObjectType::fot_entityStatus, 2, 1, "Entity Status", &stored, 48);
  });
  DataFileCursor cursor(bytes);
  std::string out = ConsoleOutput([&] { EXPECT_EQ(ReadEntityData(&cursor, 1, 0), 0); });
  EXPECT_TRUE(Contains(out, "ERROR - Entity Status Data Failed! Uninitialized data, ReadEntityData()"));
  EXPECT_EQ(status.nvSpare[0], 'k');
  EXPECT_EQ(status.usVtlEntityStatusUpdateRequired, 1);
}

// ---------------------------------------------------------------- nonvolatile

TEST_F(DataFileObjectsTest, NonvolatileObjectTests) {
  // Each failing case differs from the good one in a single point, the type, the length or the
  // marker, so each message can be put down to that point.
  CommonNonvolatileMemory good{};
  good.initialized = kCommonNonvolatileMemoryMarker;
  good.usModBusTcpPort = 1502;
  CommonNonvolatileMemory unmarked = good;
  unmarked.initialized = 0;
  struct Case {
    const char* what;
    FileObjectType type;
    const CommonNonvolatileMemory* record;
    uint32_t length;
    int result;
    const char* message;
  };
  const Case cases[] = {
      {"type 7", FileObjectType::siteData, &good, 468, -1,
       "ERROR - Nonvolatile Data Header Failed! Bad Object Type, ReadNonvolatileData()"},
      {"length 0", FileObjectType::nonvData, &good, 0, -1, "Nonvolatile Data Header Failed! Object length zero"},
      {"no marker", FileObjectType::nonvData, &unmarked, 468, -1,
       "ERROR - Nonvolatile Data Failed! Uninitialized data, ReadNonvolatileData()"},
      {"good", FileObjectType::nonvData, &good, 468, 0, "ReadNonvolatileData() END   result 0\n\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The pattern goes in anew for every case, because the good case would otherwise leave valid
    // data behind for the cases after it. A refused object must leave the pattern intact, so all
    // checks have to come before the copy.
    Fill(ptrCommonNonvolatileMemory, 3);
    std::vector<uint8_t> before = BytesOf(*ptrCommonNonvolatileMemory);
    std::vector<uint8_t> bytes = Object(c.type, 1, 1, "NonvolatileData", c.record, c.length);
    DataFileCursor cursor(bytes);
    std::string out = ConsoleOutput([&] { EXPECT_EQ(ReadNonvolatileData(&cursor), c.result); });
    EXPECT_TRUE(Contains(out, c.message)) << out;
    EXPECT_TRUE(Contains(out, "ReadNonvolatileData() START FILE* "));
    if (c.result == 0) {
      EXPECT_EQ(ptrCommonNonvolatileMemory->usModBusTcpPort, 1502);
    } else {
      EXPECT_EQ(BytesOf(*ptrCommonNonvolatileMemory), before);
    }
  }
}

TEST_F(DataFileObjectsTest, StringWithoutItsMarkerIsRejected) {
  // The marker stays 0, and for a string that is an error with -1, where an entity status with a
  // wrong marker is merely kept and marked. The name in memory shows that the marker is checked
  // before anything is copied.
  VtlBatStringDefinations stored{};
  strcpy(stored.vtlBatStringName, "No marker");
  std::vector<uint8_t> bytes = Object(FileObjectType::stringData, 1, 1, "String Data", &stored, 220);
  VtlBatStringDefinations& string = ptrVtlBatStringObjects[0];
  Fill(&string, 5);
  strcpy(string.vtlBatStringName, "Kept");
  DataFileCursor cursor(bytes);
  std::string out = ConsoleOutput([&] { EXPECT_EQ(ReadStringData(&cursor, 1, 0), -1); });
  EXPECT_TRUE(Contains(out, "ERROR - String Data Failed! Uninitialized data, ReadStringData()"));
  EXPECT_STREQ(string.vtlBatStringName, "Kept");
}

// ---------------------------------------------------------------- the lists

TEST_F(DataFileObjectsTest, ListsAreBuiltOncePerProcess) {
  InitDataFileAccess(0);
  EXPECT_EQ(DataFileInitComplete, kDataFileInitComplete);
  // 99 serves as a probe for a rebuild. It survives InitDataFileAccess(0), since the lists are
  // already complete, and is replaced by 1 when the argument 1 forces them to be built again.
  siteAnalogList.entry[0].objectId = 99;
  InitDataFileAccess(0);
  EXPECT_EQ(siteAnalogList.entry[0].objectId, 99u);
  InitDataFileAccess(1);
  EXPECT_EQ(siteAnalogList.entry[0].objectId, 1u);

  // Both long labels are 31 characters and stop in the middle of a word. The label is written into
  // the file as the object name, so a changed label also changes the files.
  const PropertyEntry& fourth = vstringDiscreteList.entry[3];
  EXPECT_EQ(fourth.objectId, 4u);
  EXPECT_STREQ(fourth.label, "VirtualStringBatteryPackAlarmSt");
  EXPECT_EQ(fourth.propertyPointer, ptrVtlBatVirtualStringBatteryPackAlarmStatusDP);
  EXPECT_STREQ(vstringDiscreteList.entry[2].label, "VirtualStringAggregateAdmitStat");
  // A null propertyPointer marks an unused entry. The list has four properties, so entry 4 is the
  // first free one.
  EXPECT_EQ(vstringDiscreteList.entry[4].propertyPointer, nullptr);
  EXPECT_EQ(vstringDiscreteList.length, kPropertyListLength);
  EXPECT_EQ(vstringDiscreteList.version, 1u);

  // The labels stand in list order, and the order is part of the file format: the entry at index i
  // has object id i + 1. Swapping two entries would change the ids they are stored under.
  struct Case {
    const PropertyList* list;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {&siteAnalogList, {"FreeDriveSpaceAP"}},
      {&siteDiscreteList, {"ThumbDriveStatusDP", "ControllerStatusDP"}},
      {&stringAnalogList, {"StringVoltageAP", "StringCurrentAP", "StringJarVoltageDeltaAP",
                           "StringDischargeCurrentAP", "StringRippleCurrentAP"}},
      {&stringDiscreteList, {"StringDischargeStatusDP", "StringSensorComStatusDP", "StringAggregateAdmitStatusDP"}},
      {&vstringAnalogList, {"VirtualStringVoltageAP", "VirtualStringCurrentAP", "VirtualStringJarVoltageDeltaAP",
                            "VirtualStringDischargeCurrentAP", "VirtualStringRippleCurrentAP"}},
      {&jarAnalogList, {"BatteryTemperatureAP", "BatteryVoltageAP", "BatteryCellCondChangeAP"}},
      {&jarDiscreteList, {"BatteryElectrolyteLevelDP"}},
      {&entityDiscreteList, {"EntityComStatusDP", "EntityCompositeStatusDP"}},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.labels.size(); ++i) {
      // One side is a std::string, so this compares the text and not two pointers.
      EXPECT_EQ(c.list->entry[i].label, c.labels[i]);
      EXPECT_EQ(c.list->entry[i].objectId, i + 1);
      EXPECT_NE(c.list->entry[i].propertyPointer, nullptr) << c.labels[i];
    }
    EXPECT_EQ(c.list->entry[c.labels.size()].propertyPointer, nullptr);
  }
  EXPECT_EQ(stringAnalogList.entry[2].propertyPointer, ptrVtlBatStringJarVoltageDeltaAP);
  EXPECT_EQ(jarDiscreteList.entry[0].propertyPointer, ptrVtlBatBatteryElectrolyteLevelDP);
}

TEST_F(DataFileObjectsTest, PropertyObjectsFollowTheSegmentCountsAndTheList) {
  // The number of objects follows from the segment's counts and not from the length of the list:
  // stringDiscreteList has 3 properties, yet only 2 are written and read here. Reader and writer
  // must use the same counts, or the cursor loses its place.
  SegmentSpec segment{};
  segment.analogObjects = 5;
  segment.discreteObjects = 2;  // fewer than the list holds
  // Each property has its own array, indexed by the same row 6. The values 100 to 104 differ from
  // array to array, so a mix-up between them shows after reading.
  for (int i = 0; i < 5; ++i) {
    AnalogProperties* array = static_cast<AnalogProperties*>(stringAnalogList.entry[i].propertyPointer);
    array[6].usInitialized = kAnalogPropertiesInitialized;
    array[6].intHI = static_cast<int16_t>(100 + i);
    array[6].usUpdateRequired = 1;
  }
  DataFileWriter writer;
  EXPECT_EQ(WriteAnalogPropertyObjects(&writer, &segment, &stringAnalogList, 6), 0);
  EXPECT_EQ(WriteDiscretePropertyObjects(&writer, &segment, &stringDiscreteList, 6), 0);
  std::vector<uint8_t> bytes(writer.Bytes().begin() + 160, writer.Bytes().end());
  // 5 * 140 + 2 * 288 = 1276 bytes. As the analog objects come first and have equal sizes, object
  // i starts at i * 140.
  ASSERT_EQ(bytes.size(), 5u * (60 + 80) + 2 * (60 + 228));
  for (uint32_t i = 0; i < 5; ++i) {
    ObjectHeader header = HeaderAt(bytes, i * 140);
    EXPECT_EQ(header.objectId, i + 1);
    EXPECT_EQ(header.objectName, std::string(stringAnalogList.entry[i].label));
  }
  // One claim for each object written: 5 analog and 2 discrete.
  EXPECT_EQ(writer.ClaimCount(), 7u);

  // Wipes the records, so the values checked below can only come from the bytes. The read calls
  // then follow the order of the write calls, analog before discrete.
  for (int i = 0; i < 5; ++i) static_cast<AnalogProperties*>(stringAnalogList.entry[i].propertyPointer)[6] = {};
  DataFileCursor cursor(bytes);
  EXPECT_EQ(ReadAnalogPropertyObjects(&cursor, &segment, &stringAnalogList, 6), 0);
  EXPECT_EQ(ReadDiscretePropertyObjects(&cursor, &segment, &stringDiscreteList, 6), 0);
  EXPECT_EQ(cursor.Remaining(), 0u);
  for (int i = 0; i < 5; ++i) {
    const AnalogProperties& record = static_cast<AnalogProperties*>(stringAnalogList.entry[i].propertyPointer)[6];
    EXPECT_EQ(record.intHI, 100 + i);
    EXPECT_EQ(record.usUpdateRequired, 0);
  }
}

// ---------------------------------------------------------------- never past a record

TEST_F(DataFileObjectsTest, ReadersNeverCopyMoreThanTheStoredPart) {
  // Source for objects that claim more than their records hold, up to 900 bytes. The array is
  // longer than any length used, so building the objects stays within it.
  uint8_t claimed[1000];
  for (size_t i = 0; i < sizeof claimed; ++i) claimed[i] = static_cast<uint8_t>(0xA0 + i);
  claimed[0] = 0xC6;  // the string's marker
  claimed[1] = 0xCC;
  // restoredFrom and restoredTo limit the part of the record that may change, end excluded. For
  // the string that is 0 to 220 out of 900 claimed bytes. For properties it starts at 4, because
  // valueOffset in the first four bytes is not taken from the file.
  struct Case {
    const char* what;
    FileObjectType type;
    uint32_t version, length;
    std::function<int(DataFileCursor*)> read;
    uint8_t* record;
    size_t recordSize, restoredFrom, restoredTo;
  };
  AnalogProperties& analog = ptrVtlBatBatteryVoltageAP[9];
  DiscreteProperties& discrete = ptrVtlBatBatteryElectrolyteLevelDP[9];
  const Case cases[] = {
      {"site", FileObjectType::siteData, 1, 900, ReadSiteData, reinterpret_cast<uint8_t*>(ptrVtlBatAgentObjects),
       sizeof(VtlBatAgentDefinations), 0, 268},
      {"string", FileObjectType::stringData, 1, 900, [](DataFileCursor* f) { return ReadStringData(f, 1, 0); },
       reinterpret_cast<uint8_t*>(&ptrVtlBatStringObjects[0]), sizeof(VtlBatStringDefinations), 0, 220},
      {"virtual string", FileObjectType::fot_vstringData, 1, 900,
       [](DataFileCursor* f) { return ReadVirtualStringData(f, 65, 0); },
       reinterpret_cast<uint8_t*>(&ptrVtlBatVirtualStringObjects[0]), sizeof(VtlBatVirtualStringDefinations), 0,
       220},
      {"analog 84", FileObjectType::analogData, 1, 84,
       [](DataFileCursor* f) { return ReadAnalogProperty(f, &jarAnalogList.entry[1], 9); },
       reinterpret_cast<uint8_t*>(&analog), sizeof(AnalogProperties), 4, 80},
      {"discrete 232", FileObjectType::discreteData, 2, 232,
       [](DataFileCursor* f) { return ReadDiscreteProperty(f, &jarDiscreteList.entry[0], 9); },
       reinterpret_cast<uint8_t*>(&discrete), sizeof(DiscreteProperties), 4, 228},
  };
  // Property markers where their records keep them.
  memcpy(claimed + offsetof(AnalogProperties, usInitialized), &kAnalogPropertiesInitialized, 2);
  // The discrete marker has its own offset, so discrete objects get a separate source and the
  // bytes used for the other kinds stay as they are.
  uint8_t discreteClaimed[1000];
  memcpy(discreteClaimed, claimed, sizeof claimed);
  memcpy(discreteClaimed + offsetof(DiscreteProperties, usInitialized), &kDiscretePropertiesInitialized, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sets the complete record to one value, including whatever lies behind the stored part, so
    // that a copy running too far changes a byte that the loop below looks at.
    memset(c.record, 0x11, c.recordSize);
    std::vector<uint8_t> before(c.record, c.record + c.recordSize);
    const uint8_t* source = c.type == FileObjectType::discreteData ? discreteClaimed : claimed;
    // The name "long" fits none of these kinds and the objects are still accepted: the readers do
    // not compare the stored name with their own.
    std::vector<uint8_t> bytes = Object(c.type, c.version, 1, "long", source, c.length);
    DataFileCursor cursor(bytes);
    ConsoleOutput([&] { EXPECT_EQ(c.read(&cursor), 0); });
    EXPECT_EQ(cursor.Remaining(), 0u) << "moves past the whole object";
    for (size_t i = 0; i < c.recordSize; ++i) {
      if (i >= c.restoredFrom && i < c.restoredTo) continue;
      // In these three records the two-byte update counter lies behind the stored part and is set
      // by the reader itself, so it is exempt. The property records have theirs inside the
      // restored range, which is already left out above.
      bool counter = (c.type == FileObjectType::siteData && i >= 270 && i < 272) ||
                     (c.type == FileObjectType::stringData && i >= 276 && i < 278) ||
                     (c.type == FileObjectType::fot_vstringData && i >= 272 && i < 274);
      if (!counter) {
        ASSERT_EQ(c.record[i], before[i]) << "byte " << i;
      }
    }
    // Proves that something was copied at all; without it, a reader that only moved the cursor
    // would pass. The offset 8 is counted from the first restored byte, so a property is checked
    // at byte 12.
    EXPECT_EQ(c.record[c.restoredFrom + 8], source[c.restoredFrom + 8]);
  }
}

TEST_F(DataFileObjectsTest, ATruncatedObjectCopiesNothing) {
  VtlBatJarDefinations stored{};
  stored.usVtlBatBatteryInitialized = kVtlBatJarMarker;
  strcpy(stored.cVtlBatJarName, "Truncated");
  std::vector<uint8_t> whole = Object(FileObjectType::fot_jarData, 2, 1, "Jar Data", &stored, 140);
  // The whole object has 60 + 140 = 200 bytes. The cuts are an empty input, two inside the header,
  // the header without data, a single data byte, and one byte short of the end.
  for (size_t cut : {size_t{0}, size_t{30}, size_t{59}, size_t{60}, size_t{61}, size_t{199}}) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + cut);
    VtlBatJarDefinations& jar = ptrVtlBatBatteryObjects[0];
    Fill(&jar, 8);
    std::vector<uint8_t> before = BytesOf(jar);
    DataFileCursor cursor(bytes);
    std::string out = ConsoleOutput([&] { EXPECT_EQ(ReadJarData(&cursor, 1, 0, 1), -1); });
    // Below 60 bytes the header itself cannot be read; from 60 on the header is good and the data
    // read fails.
    EXPECT_TRUE(Contains(out, cut < 60 ? "ERROR - Jar Header Read Failed!" : "ERROR - Jar Data Read Failed! Read error"))
        << out;
    // Even with 139 of 140 bytes present nothing is copied, so a damaged file cannot leave a
    // mixture of old and new values in shared memory.
    EXPECT_EQ(BytesOf(jar), before);
  }
}

TEST_F(DataFileObjectsTest, AFailedHeaderCheckFailsEveryKind) {
  // Large enough for the longest object in the table, the birth certificate with 648 bytes.
  uint8_t record[1000] = {};
  struct Case {
    const char* what;
    FileObjectType type;
    uint32_t version, length;
    std::function<int(DataFileCursor*)> read;
    const void* target;
    size_t size;
  };
  // Type, version and length are the right ones for each reader, so the changed header byte is the
  // only ground for refusing the object.
  const Case cases[] = {
      {"nonvolatile", FileObjectType::nonvData, 1, 468, ReadNonvolatileData, ptrCommonNonvolatileMemory, 468},
      {"site", FileObjectType::siteData, 1, 268, ReadSiteData, ptrVtlBatAgentObjects, 268},
      {"entity", FileObjectType::fot_entityData, 1, 488, [](DataFileCursor* f) { return ReadEntityData(f, 1, 0); },
       ptrEntityPhyObjects, 488},
      {"string", FileObjectType::stringData, 1, 220, [](DataFileCursor* f) { return ReadStringData(f, 1, 0); },
       ptrVtlBatStringObjects, 220},
      {"virtual string", FileObjectType::fot_vstringData, 1, 220,
       [](DataFileCursor* f) { return ReadVirtualStringData(f, 65, 0); }, ptrVtlBatVirtualStringObjects, 220},
      {"jar", FileObjectType::fot_jarData, 2, 140, [](DataFileCursor* f) { return ReadJarData(f, 1, 0, 1); },
       ptrVtlBatBatteryObjects, 140},
      {"birth certificate", FileObjectType::fot_jarBirthCertificate, 1, 648,
       [](DataFileCursor* f) { return ReadJarBirthCertificate(f, 1, 0, 1); }, ptrVtlBatJarBirthCertificateObjects,
       648},
      {"analog", FileObjectType::analogData, 1, 80,
       [](DataFileCursor* f) { return ReadAnalogProperty(f, &siteAnalogList.entry[0], 0); },
       ptrVtlVRFreeDriveSpaceAP, 80},
      {"discrete", FileObjectType::discreteData, 2, 228,
       [](DataFileCursor* f) { return ReadDiscreteProperty(f, &siteDiscreteList.entry[0], 0); },
       ptrVtlVRThumbDriveStatusDP, 228},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The source is all 0x3C and the target all 0x77, so a single copied byte would stand out.
    memset(record, 0x3C, sizeof record);
    std::vector<uint8_t> bytes = Object(c.type, c.version, 1, "tampered", record, c.length);
    // Changed after the object is built, so the check code still belongs to the old name. Flipping
    // bit 0x20 turns a lower-case letter into a capital.
    bytes[30] ^= 0x20;  // a letter of the name
    memset(const_cast<void*>(c.target), 0x77, c.size);
    DataFileCursor cursor(bytes);
    std::string out = ConsoleOutput([&] { EXPECT_EQ(c.read(&cursor), -1); });
    EXPECT_TRUE(Contains(out, "Check Code Verify"));
    const uint8_t* target = static_cast<const uint8_t*>(c.target);
    // Only counters behind the stored part may change.
    for (size_t i = 0; i < c.size; ++i) ASSERT_EQ(target[i], 0x77) << "byte " << i;
  }
}

// ---------------------------------------------------------------- update counters

TEST_F(DataFileObjectsTest, ClearingTakesOffOnlyWhatWasSeen) {
  // Clearing subtracts the value seen earlier and does not simply store 0, so 5 - 3 leaves 2 for
  // changes made since. Taking 7 from 2 stops at 0; in a uint16_t a plain subtraction would wrap
  // to 65531 and keep the record marked.
  uint16_t counter = 5;
  ClearUpdateCounter(counter, 3);
  EXPECT_EQ(counter, 2);
  ClearUpdateCounter(counter, 7);
  EXPECT_EQ(counter, 0);
  RaiseUpdateCounter(counter);
  EXPECT_EQ(counter, 1);

  // The writer remembers the address of the counter and its value at the first claim. A second
  // claim still returns 4 although the counter is 9 by then, and clearing gives 9 - 4 = 5. Taking
  // over the 9 would lose changes that came after the first copy of the record. The counter must
  // stay alive until the claims are cleared.
  DataFileWriter writer;
  counter = 4;
  EXPECT_EQ(writer.ClaimCounter(&counter), 4);
  counter = 9;
  EXPECT_EQ(writer.ClaimCounter(&counter), 4) << "the first claim holds";
  writer.ClearClaimedCounters();
  EXPECT_EQ(counter, 5);
  EXPECT_EQ(writer.ClaimCount(), 0u);
}

TEST_F(DataFileObjectsTest, AChangeDuringTheSaveIsSavedOnTheNextPass) {
  // Follows the jar's counter through a save with a change in between: 2 when it is claimed, 3
  // after the other change, and 3 - 2 = 1 after the commit, so the record is saved again. The
  // property saw no change and goes from 1 to 0.
  VtlBatJarDefinations& jar = ptrVtlBatBatteryObjects[3];
  jar.usVtlBatBatteryInitialized = kVtlBatJarMarker;
  jar.usVtlBatJarUpdateRequired = 2;
  AnalogProperties& property = ptrVtlBatBatteryTemperatureAP[3];
  property.usUpdateRequired = 1;
  DataFileWriter writer;
  ASSERT_EQ(WriteJarData(&writer, 4, 3), 0);
  ASSERT_EQ(WriteAnalogProperty(&writer, &jarAnalogList.entry[0], 3), 0);
  EXPECT_EQ(jar.usVtlBatJarUpdateRequired, 2) << "the writer leaves the counter to the commit";
  // Another program changes the jar while the file is on its way.
  strcpy(jar.cVtlBatJarName, "Renamed");
  RaiseUpdateCounter(jar.usVtlBatJarUpdateRequired);
  const std::string path = DataPath("string1.d");
  // The counters are lowered as part of the commit. Calling it before the last write would leave
  // out the counters of records added later.
  ASSERT_EQ(writer.CommitAndClearCounters(path.c_str(), 0644), 0);
  EXPECT_EQ(jar.usVtlBatJarUpdateRequired, 1);
  EXPECT_EQ(property.usUpdateRequired, 0);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(ReadWholeFile(path.c_str(), &bytes, 0), 0);
  // The file holds the bytes as they were when WriteJarData ran, so the name "Renamed" is not in
  // it. The counter of 1 is what brings it into the next save.
  EXPECT_EQ(bytes, writer.Bytes());
}

// Takes the place of rename in a DataFileIo table and fails as on a full disk. Opening, writing,
// syncing and closing still work, so the commit breaks off at the step that gives the file its
// final name.
int FailingRename(const char*, const char*) {
  errno = ENOSPC;
  return -1;
}

TEST_F(DataFileObjectsTest, AFailedCommitLeavesTheCountersRaised) {
  VtlBatStringDefinations& string = ptrVtlBatStringObjects[1];
  string.usVtlBatStringInitialized = kVtlBatStringMarker;
  string.usVtlBatStringUpdateRequired = 3;
  const std::string path = DataPath("string2.d");
  // The entries stand in the order open, write, fsync, close, rename. open needs the lambda
  // because it is declared with variable arguments and does not match a function pointer with
  // three fixed parameters.
  DataFileIo failing = {
      [](const char* p, int flags, mode_t mode) { return ::open(p, flags, mode); }, ::write, ::fsync, ::close,
      FailingRename};
  {
    // The inner block ends the life of this writer before the counter is checked, so the 3 shows
    // that neither the failed commit nor the destruction of the writer lowers it.
    DataFileWriter writer;
    ASSERT_EQ(WriteStringData(&writer, 2, 1), 0);
    // Set only around the commit. The table must still exist while it is in use, and the retry
    // below needs the normal functions back.
    SetDataFileIo(&failing);
    ConsoleOutput([&] { EXPECT_EQ(writer.CommitAndClearCounters(path.c_str(), 0644), -1); });
    SetDataFileIo(nullptr);
  }
  EXPECT_EQ(string.usVtlBatStringUpdateRequired, 3);
  // The target name does not exist after the failure, since the data is written under another name
  // and only a successful rename puts it in place.
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  // The retry starts with a new writer, which claims the same 3 again; this time the commit
  // succeeds and takes it to 0.
  DataFileWriter retry;
  ASSERT_EQ(WriteStringData(&retry, 2, 1), 0);
  ASSERT_EQ(retry.CommitAndClearCounters(path.c_str(), 0644), 0);
  EXPECT_EQ(string.usVtlBatStringUpdateRequired, 0);
}

// ---------------------------------------------------------------- golden file

// The values make_golden.py writes.
void SetGoldenRecords(int row) {
  // These values and those in the script have to agree in every stored byte, so a change on one
  // side needs the same change on the other. Each record is reset before its fields are set, which
  // leaves unset fields and spare bytes at 0.
  datafile_test::SetGoldenNonvolatile(*ptrCommonNonvolatileMemory);

  VtlBatStringDefinations& s = ptrVtlBatStringObjects[row];
  s = VtlBatStringDefinations{};
  datafile_test::SetGoldenStringFields(s, 24);
  s.usVtlBatStringStatus = 1;  // run-time fields are not stored
  s.usVtlBatStringVoltage = 545;

  for (int i = 1; i <= 5; ++i) {
    // i counts from 1 like the object ids, hence entry[i - 1].
    AnalogProperties& a = static_cast<AnalogProperties*>(stringAnalogList.entry[i - 1].propertyPointer)[row];
    a = AnalogProperties{};
    // For row 1 and i = 1 this is 364 + 220 + 2 = 586. It has to match the script because
    // valueOffset is written to the file, even though readers do not restore it.
    a.valueOffset = row * 364 + 220 + 2 * i;
    a.enumPropertiesStorage = ObjectStorage::nonVolatileStorage;
    a.eSupported = Support::supported;
    a.eRef = refKey::refString;
    // Odd numbers enable all alarms, even ones only LO and HI, so both a full and a combined flag
    // value are stored.
    a.enumAnalogAlarmEnable = i % 2 ? AnalogEnable::enableAll : AnalogEnable::enableLO | AnalogEnable::enableHI;
    // The limits grow with i, for i = 2 to -200, -20, 20 and 200. Negative numbers are included on
    // purpose of the comparison: their signed 16-bit form must agree between the two writers.
    a.intLOLO = static_cast<int16_t>(-100 * i);
    a.intLO = static_cast<int16_t>(-10 * i);
    a.intHI = static_cast<int16_t>(10 * i);
    a.intHIHI = static_cast<int16_t>(100 * i);
    a.intDeadband = static_cast<int16_t>(i);
    snprintf(reinterpret_cast<char*>(a.strTrapText), sizeof a.strTrapText, "String analog %d", i);
    a.enumCurrentAlarmState = cas::casNominal;
    a.ePendingAlarmStatus = kPendingNone;
    // Memory keeps this 1 while the file gets a 0. The comparison after reading has to allow for
    // that difference; the discrete records leave their counter at 0 and need no such step.
    a.usUpdateRequired = 1;
    a.usInitialized = kAnalogPropertiesInitialized;
    a.usAnalogIndexRow = static_cast<uint16_t>(40 + i);
  }
  for (int i = 1; i <= 3; ++i) {
    DiscreteProperties& d = static_cast<DiscreteProperties*>(stringDiscreteList.entry[i - 1].propertyPointer)[row];
    d = DiscreteProperties{};
    d.valueOffset = row * 364 + 300 + 2 * i;
    d.enumPropertiesStorage = ObjectStorage::nonVolatileStorage;
    d.eSupported = Support::supported;
    d.eRef = refKey::refString;
    snprintf(d.strTrapText, sizeof d.strTrapText, "String discrete %d", i);
    d.charDiscreteValues = 2;
    // Only the first two entries are real values, 1 and 2, in line with charDiscreteValues. The
    // others carry the end mark and are unsupported, and only the second value raises an alarm.
    for (int k = 0; k < kMaxDiscreteValues; ++k) {
      ValidDiscreteValues& v = d.dvValues[k];
      v.usDiscreteValue = k < 2 ? static_cast<uint16_t>(k + 1) : kDiscreteValueListEnd;
      v.enumDiscreteAlarmEnable = k == 1 ? DiscreteAlarmEnable::discreteEnableMajor : DiscreteAlarmEnable::discreteDisable;
      v.enumDiscreteAlarmState = DiscreteAlarmState::dasNominal;
      v.eDiscreteValueSupport = k < 2 ? Support::supported : Support::unsupported;
      v.ePendingAlarmStatus = kPendingNone;
    }
    d.enumDiscreteAlarmState = DiscreteAlarmState::dasNominal;
    d.uiAlarmDelayTime = static_cast<uint32_t>(30 * i);
    d.usInitialized = kDiscretePropertiesInitialized;
    d.usDiscreteIndexRow = static_cast<uint16_t>(60 + i);
  }
}

TEST_F(DataFileObjectsTest, GoldenFileFromAnIndependentWriter) {
  constexpr int kRow = 1;  // string 2 in row 1, as the script has it
  // Needs python3 on the search path. GN5_SOURCE_DIR is a string macro set by the build, and the
  // temporary root tells the script where to put objects.d.
  std::string command = std::string("python3 ") + GN5_SOURCE_DIR + "/tests/data/golden/make_golden.py " + root_;
  ASSERT_EQ(system(command.c_str()), 0);
  std::vector<uint8_t> golden;
  ASSERT_EQ(ReadWholeFile((root_ + "/objects.d").c_str(), &golden, 0), 0);

  // The C++ writer's output for the same records is the same file.
  SetGoldenRecords(kRow);
  DataFileWriter writer;
  // The file header is part of the comparison, so all six segments must be set or cleared to match
  // the script. The 5 and 3 for the string segment are the property counts that the object writers
  // below take from this header.
  writer.SetSegment(1, SegmentType::it_miscData, 1, 0, 0);
  writer.SetSegment(2, SegmentType::it_string, 1, 5, 3);
  for (int n = 3; n <= 6; ++n) writer.ClearSegment(n);
  ConsoleOutput([&] { ASSERT_EQ(WriteNonvolatileData(&writer), 0); });
  ASSERT_EQ(WriteStringData(&writer, 2, kRow), 0);
  ASSERT_EQ(WriteAnalogPropertyObjects(&writer, &writer.Header().segmentTwo, &stringAnalogList, kRow), 0);
  ASSERT_EQ(WriteDiscretePropertyObjects(&writer, &writer.Header().segmentTwo, &stringDiscreteList, kRow), 0);
  const std::vector<uint8_t>& written = writer.Bytes();
  ASSERT_EQ(written.size(), golden.size());
  // Compared one byte at a time so that a failure names the first offset that differs, from which
  // the object and field can be worked out.
  for (size_t i = 0; i < golden.size(); ++i) ASSERT_EQ(written[i], golden[i]) << "byte " << i;

  // And the C++ readers restore those records from the independent file.
  std::vector<uint8_t> expectedNonvolatile = BytesOf(*ptrCommonNonvolatileMemory);
  // The expectations have to be copied before the records are wiped below. The string is limited
  // to its 220 stored bytes because its run-time fields are not in the file.
  std::vector<uint8_t> expectedString = BytesOf(ptrVtlBatStringObjects[kRow], 220);
  std::vector<std::vector<uint8_t>> expectedAnalog, expectedDiscrete;
  for (int i = 0; i < 5; ++i)
    expectedAnalog.push_back(BytesOf(static_cast<AnalogProperties*>(stringAnalogList.entry[i].propertyPointer)[kRow]));
  for (int i = 0; i < 3; ++i)
    expectedDiscrete.push_back(
        BytesOf(static_cast<DiscreteProperties*>(stringDiscreteList.entry[i].propertyPointer)[kRow]));
  memset(ptrCommonNonvolatileMemory, 0, sizeof(CommonNonvolatileMemory));
  memset(&ptrVtlBatStringObjects[kRow], 0, 220);
  // Clears only what a reader restores: bytes 4 to 79 of an analog and 4 to 227 of a discrete
  // property. Wiping the whole record would lose valueOffset and the index row, which do not come
  // back from the file, and the comparison would fail.
  for (int i = 0; i < 5; ++i) {
    AnalogProperties& a = static_cast<AnalogProperties*>(stringAnalogList.entry[i].propertyPointer)[kRow];
    memset(reinterpret_cast<uint8_t*>(&a) + 4, 0, 76);  // the creator's reference and index row stay
  }
  for (int i = 0; i < 3; ++i) {
    DiscreteProperties& d = static_cast<DiscreteProperties*>(stringDiscreteList.entry[i].propertyPointer)[kRow];
    memset(reinterpret_cast<uint8_t*>(&d) + 4, 0, 224);
  }

  DataFileCursor cursor(golden);
  DataFileHeader header;
  // Must come first, both to move the cursor behind the file header and because the property
  // counts for the calls below come from it. The reads then follow the order in which the objects
  // were written.
  ASSERT_EQ(cursor.ReadHeader(&header, 0x3), 0);
  EXPECT_EQ(header.segmentTwo.type, SegmentType::it_string);
  ConsoleOutput([&] { ASSERT_EQ(ReadNonvolatileData(&cursor), 0); });
  ASSERT_EQ(ReadStringData(&cursor, 2, kRow), 0);
  ASSERT_EQ(ReadAnalogPropertyObjects(&cursor, &header.segmentTwo, &stringAnalogList, kRow), 0);
  ASSERT_EQ(ReadDiscretePropertyObjects(&cursor, &header.segmentTwo, &stringDiscreteList, kRow), 0);
  EXPECT_EQ(cursor.Remaining(), 0u);

  EXPECT_EQ(BytesOf(*ptrCommonNonvolatileMemory), expectedNonvolatile);
  EXPECT_STREQ(reinterpret_cast<const char*>(ptrCommonNonvolatileMemory->webPassword2), "second pass");
  EXPECT_EQ(ptrCommonNonvolatileMemory->usModBusTcpPort, 502);
  EXPECT_EQ(BytesOf(ptrVtlBatStringObjects[kRow], 220), expectedString);
  EXPECT_STREQ(ptrVtlBatStringObjects[kRow].vtlBatStringName, "Main Bank String");
  EXPECT_EQ(ptrVtlBatStringObjects[kRow].sVtlBatStringAggregateAdmittanceThreshold, -40);
  // The counter lies behind the 220 bytes compared above and therefore needs its own check.
  EXPECT_EQ(ptrVtlBatStringObjects[kRow].usVtlBatStringUpdateRequired, 0);
  for (int i = 0; i < 5; ++i) {
    AnalogProperties& a = static_cast<AnalogProperties*>(stringAnalogList.entry[i].propertyPointer)[kRow];
    a.usUpdateRequired = 1;  // cleared by the reader; the expectation holds the creator's 1
    EXPECT_EQ(BytesOf(a), expectedAnalog[i]) << "analog " << i + 1;
  }
  for (int i = 0; i < 3; ++i) {
    DiscreteProperties& d = static_cast<DiscreteProperties*>(stringDiscreteList.entry[i].propertyPointer)[kRow];
    EXPECT_EQ(BytesOf(d), expectedDiscrete[i]) << "discrete " << i + 1;
  }
}

}  // namespace
