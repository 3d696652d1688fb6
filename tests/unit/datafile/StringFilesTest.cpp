/*
 * Exercises the save and restore of string, jar, virtual-string and miscellaneous data files. A
 * typical test builds objects in the store, writes them, replaces the store with FreshStore while
 * the files stay on disk, reads a file back and compares. Records are reached through raw pointers
 * into the store's tables, so rows have to be looked up by key again after a FreshStore. The later
 * tests run off one table of file kinds whose functions prepare, write, read and list the records.
 * Fault tests route the writer through replaceable system calls steered by one shared Injection
 * object, which is reset before a run and uninstalled after it.
 */
#include "DataFileTestSupport.h"
#include "StringFilesTestSupport.h"

namespace {

using namespace stringfiles_test;

class StringFilesTest : public StringFilesFixture {};

// ---------------------------------------------------------------- records

// The values make_golden_strings.py writes into string1.d.
void SetGoldenString(uint16_t row) {
  VtlBatStringDefinations& s = ptrVtlBatStringObjects[row];
  // Clears the stored part and leaves the run-time bytes behind it as the creator set them.
  memset(&s, 0, kVtlBatStringStoredBytes);
  datafile_test::SetGoldenStringFields(s, 2);
  for (int i = 1; i <= 5; ++i) {
    char name[40];
    snprintf(name, sizeof name, "String analog %d", i);
    // Slots count from 0 while names and values count from 1. In row 0, i = 2 fills slot 1 with
    // the reference 224, the values -200, -20, 20, 200 and 2, and the name "String analog 2".
    SetAnalog(PropertyAt<AnalogProperties>(stringAnalogList, i - 1, row), row * 364 + 220 + 2 * i, refKey::refString,
              i % 2 ? 15 : 6,
              {static_cast<int16_t>(-100 * i), static_cast<int16_t>(-10 * i), static_cast<int16_t>(10 * i),
               static_cast<int16_t>(100 * i), static_cast<int16_t>(i)},
              name);
  }
  for (int i = 1; i <= 3; ++i) {
    char name[40];
    snprintf(name, sizeof name, "String discrete %d", i);
    // In row 0 the references are 302, 304 and 306, and the last argument is 30, 60 and 90, so
    // exchanged slots show up in the byte comparison.
    SetDiscrete(PropertyAt<DiscreteProperties>(stringDiscreteList, i - 1, row), row * 364 + 300 + 2 * i,
                refKey::refString, name, {1, 2}, static_cast<uint32_t>(30 * i));
  }
}

// Many values depend on the jar number, so two swapped jars cannot produce the golden bytes: jar 2
// gets 1502, -10, 0x102, 1482 and 1492. The row is a separate argument because jar numbers start
// at 1 and rows at 0.
void SetGoldenJar(uint16_t jar, uint16_t row) {
  VtlBatJarDefinations& j = ptrVtlBatBatteryObjects[row];
  memset(&j, 0, kVtlBatJarStoredBytes);
  j.usVtlBatBatteryInitialized = kVtlBatJarMarker;
  j.usVtlBatJarSensorControl = 1;
  j.usVtlBatJarSensorLedControl = 1;
  snprintf(j.cVtlBatJarName, sizeof j.cVtlBatJarName, "String 1 Jar %u", jar);
  j.usVtlBatJarCellInitialAdmittance = static_cast<uint16_t>(1500 + jar);
  strcpy(j.cVtlBatJarInitialAdmittanceTime, "0102231200");
  j.vtlBatBatteryMeasuredCellAdmittance = static_cast<int16_t>(-5 * jar);
  j.vtlBatBatterySpuriousResistance = 12;
  j.vtlBatBatteryCalibrationFlags = 3;
  j.usVtlBatBatterySensorHardwareVersion = 4;
  j.uiVtlBatBatterySensorAddress = 0x100u + jar;
  j.uiVtlBatJarAdmittancePOSIXTime = 1700000000u + jar;
  j.usVtlBatJarCellAdmittance = static_cast<uint16_t>(1480 + jar);
  strcpy(j.cVtlBatJarAdmittanceTime, "1511231830");
  j.usVtlBatJarAdmittance = static_cast<uint16_t>(1490 + jar);
  j.uiVtlBatJarAdmittanceAttemptPOSIXTime = 1700000100u + jar;
  j.spare[35] = static_cast<uint8_t>(jar);
  j.usVtlBatJarVoltage = 1234;  // run-time, not stored
  // Set to a nonzero value so that the golden test can see the write bring it back to zero.
  j.usVtlBatJarUpdateRequired = 1;
  // The order is the slot order in jarAnalogList: temperature in slot 0, voltage in slot 1,
  // admittance change in slot 2.
  const struct { uint32_t field; const char* name; } analogs[] = {
      {offsetof(VtlBatJarDefinations, sVtlBatJarTemperature), "Temperature"},
      {offsetof(VtlBatJarDefinations, usVtlBatJarVoltage), "Voltage"},
      {offsetof(VtlBatJarDefinations, sVtlBatJarCellAdmittanceChange), "Admittance Change"}};
  for (int i = 1; i <= 3; ++i) {
    char name[40];
    snprintf(name, sizeof name, "Jar %u %s", jar, analogs[i - 1].name);
    // The reference is a byte offset from the start of the jar table: the whole records before
    // this row, then the field inside the record. For jar 2 in row 1 that is one record size plus
    // the field's offset. The last value, i + jar, is 5 for the third analog of that jar.
    SetAnalog(PropertyAt<AnalogProperties>(jarAnalogList, i - 1, row),
              static_cast<int32_t>(row * sizeof(VtlBatJarDefinations) + analogs[i - 1].field), refKey::refJar, 15,
              {static_cast<int16_t>(100 * i), static_cast<int16_t>(110 * i), static_cast<int16_t>(150 * i),
               static_cast<int16_t>(160 * i), static_cast<int16_t>(i + jar)},
              name);
  }
  char name[40];
  snprintf(name, sizeof name, "Jar %u Electrolyte", jar);
  SetDiscrete(PropertyAt<DiscreteProperties>(jarDiscreteList, 0, row),
              static_cast<int32_t>(row * sizeof(VtlBatJarDefinations) +
                                   offsetof(VtlBatJarDefinations, usVtlBatJarElectrolyteLevel)),
              refKey::refJar, name, {1, 2, 2, 3, 1}, 5u * jar);
}

// Keys have three parts, and a string fills just the first. The result is kNoRow when there is no
// such string, so it must be checked before it indexes a table unless the string is known to
// exist.
uint16_t StringRow(uint16_t string) {
  const uint16_t key[3] = {string, 0, 0};
  return EntityFind(ptrVtlBatStringIndex, key);
}

// A jar is found by its string and its own number, so its row says nothing about its number once
// another jar has been erased.
uint16_t JarRow(uint16_t string, uint16_t jar) {
  const uint16_t key[3] = {string, jar, 0};
  return EntityFind(ptrVtlBatBatteryIndex, key);
}

// Takes the entity number, which is not always the number the file functions take: the combined
// string of file key 66 is found under 2, while substring 302 is found under 302.
uint16_t VirtualStringRow(uint16_t key) {
  const uint16_t entity[3] = {key, 0, 0};
  return EntityFind(ptrVtlBatVirtualStringIndex, entity);
}

// String 2 of four jars, to be split into two substrings of two (201, 202),
// as gn5main has it before it reads the virtual-string files.
void SplitParent() {
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = static_cast<uint8_t>(VirtualStringMode::split);
  // Creates the string only if it is absent, because this runs both on a fresh store and on one
  // that already holds string 2. The two substring settings are written in either case.
  if (StringRow(2) == kNoRow) CreateBatteryString(2, 4, 12);
  VtlBatStringDefinations& parent = ptrVtlBatStringObjects[StringRow(2)];
  parent.ucVtlBatStringSubStringsPerString = 2;
  parent.ucVtlBatStringJarsPerSubString = 2;
}

// The records of a virtual-string file in the order of its objects.
std::vector<Watched> VirtualStringFileRecords(uint16_t key) {
  const uint16_t row = VirtualStringRow(key);
  // Record n has to match object n of the file, since the truncation test pairs them by position:
  // one virtual string, five analogs, four discretes, ten in all. The pointers refer to the
  // current store and are stale after a FreshStore.
  std::vector<Watched> records = {
      {reinterpret_cast<uint8_t*>(&ptrVtlBatVirtualStringObjects[row]), RecordKindId::virtualString}};
  for (int i = 0; i < 5; ++i)
    records.push_back({reinterpret_cast<uint8_t*>(&PropertyAt<AnalogProperties>(vstringAnalogList, i, row)),
                       RecordKindId::analogProperty});
  for (int i = 0; i < 4; ++i)
    records.push_back({reinterpret_cast<uint8_t*>(&PropertyAt<DiscreteProperties>(vstringDiscreteList, i, row)),
                       RecordKindId::discreteProperty});
  return records;
}

// The records of a string file in the order of its objects.
std::vector<Watched> StringFileRecords(uint16_t string) {
  // The string must exist, because the row is used as an index without a check.
  const uint16_t row = StringRow(string);
  std::vector<Watched> records = {{reinterpret_cast<uint8_t*>(&ptrVtlBatStringObjects[row]), RecordKindId::string}};
  for (int i = 0; i < 5; ++i)
    records.push_back({reinterpret_cast<uint8_t*>(&PropertyAt<AnalogProperties>(stringAnalogList, i, row)),
                       RecordKindId::analogProperty});
  for (int i = 0; i < 3; ++i)
    records.push_back({reinterpret_cast<uint8_t*>(&PropertyAt<DiscreteProperties>(stringDiscreteList, i, row)),
                       RecordKindId::discreteProperty});
  // Runs over jar numbers up to the string's jar count, which stays the same when a jar is erased.
  // With five jars and jar 3 erased, the loop skips 3 and still reaches 4 and 5.
  for (uint16_t jar = 1; jar <= ptrVtlBatStringObjects[row].usVtlBatStringJars; ++jar) {
    const uint16_t jarRow = JarRow(string, jar);
    if (jarRow == kNoRow) continue;
    // A jar that is present adds five records: itself, three analogs and one discrete. A string of
    // two jars therefore gives 9 + 2 * 5 = 19 records.
    records.push_back({reinterpret_cast<uint8_t*>(&ptrVtlBatBatteryObjects[jarRow]), RecordKindId::jar});
    for (int i = 0; i < 3; ++i)
      records.push_back({reinterpret_cast<uint8_t*>(&PropertyAt<AnalogProperties>(jarAnalogList, i, jarRow)),
                         RecordKindId::analogProperty});
    records.push_back({reinterpret_cast<uint8_t*>(&PropertyAt<DiscreteProperties>(jarDiscreteList, 0, jarRow)),
                       RecordKindId::discreteProperty});
  }
  return records;
}

// The restored part of each record, without its counter and without the
// alarm states that a restored property starts afresh.
std::vector<std::vector<uint8_t>> StoredParts(const std::vector<Watched>& records) {
  std::vector<std::vector<uint8_t>> parts;
  for (const Watched& w : records) {
    const RecordKind& kind = GetRecordKind(w.kind);
    // The fields are cleared in a full-length copy and the stored part is cut out afterwards.
    // Cutting first would shift the offsets by copyFrom, and clearing in place would alter the
    // store.
    std::vector<uint8_t> bytes = WithoutCounter(w);
    auto clear = [&bytes](size_t from, size_t length) { memset(bytes.data() + from, 0, length); };
    if (w.kind == RecordKindId::analogProperty) {
      clear(offsetof(AnalogProperties, enumCurrentAlarmState), 4);
      clear(offsetof(AnalogProperties, ePendingAlarmStatus), 2);
      clear(offsetof(AnalogProperties, lgAnalogAlarmDetectionTime), 4);
    } else if (w.kind == RecordKindId::discreteProperty) {
      clear(offsetof(DiscreteProperties, enumDiscreteAlarmState), 8);
      // A discrete property keeps an alarm state in each of its value slots besides its own, so
      // the slots are cleared as well, used or not.
      for (int k = 0; k < kMaxDiscreteValues; ++k) {
        const size_t value = offsetof(DiscreteProperties, dvValues) + k * sizeof(ValidDiscreteValues);
        clear(value + offsetof(ValidDiscreteValues, enumDiscreteAlarmState), 4);
        clear(value + offsetof(ValidDiscreteValues, ePendingAlarmStatus), 2);
      }
    }
    // Takes the bytes from copyFrom up to but not including storedLength. Run-time fields beyond
    // that are not in the file and would differ without meaning anything.
    parts.emplace_back(bytes.begin() + kind.copyFrom, bytes.begin() + kind.storedLength);
  }
  return parts;
}

// ---------------------------------------------------------------- golden file

TEST_F(StringFilesTest, GoldenTwoJarFileFromAnIndependentWriter) {
  Golden("make_golden_strings.py");
  const std::vector<uint8_t> golden = FileBytes(goldenDir() + "/string1.d");
  // The first 2004 bytes hold the file header, the string and its eight properties. Each jar adds
  // 908 bytes for itself and its four properties, so two jars make 3820.
  ASSERT_EQ(golden.size(), 2004u + 2 * 908);

  ASSERT_EQ(CreateBatteryString(1, 2, 2), 0);
  // The setters below address rows directly and build their references from the row number, so a
  // different placement would change the bytes written.
  ASSERT_EQ(JarRow(1, 1), 0);
  ASSERT_EQ(JarRow(1, 2), 1);
  SetGoldenString(0);
  SetGoldenJar(1, 0);
  SetGoldenJar(2, 1);
  ASSERT_EQ(WriteStringDataFile(1), 0);
  const std::vector<uint8_t> written = FileBytes(Data("string1.d"));
  ASSERT_EQ(written.size(), golden.size());
  // Compares byte by byte so that a failure stops at the first difference and names its offset,
  // which leads straight to the field.
  for (size_t i = 0; i < golden.size(); ++i) ASSERT_EQ(written[i], golden[i]) << "byte " << i;
  EXPECT_EQ(ptrVtlBatStringObjects[0].usVtlBatStringUpdateRequired, 0);
  EXPECT_EQ(ptrVtlBatBatteryObjects[1].usVtlBatJarUpdateRequired, 0);
  EXPECT_EQ(PropertyAt<AnalogProperties>(jarAnalogList, 2, 1).usUpdateRequired, 0);
  // Has to be collected before FreshStore, while the records that were written are still in the
  // store.
  const std::vector<std::vector<uint8_t>> expected = StoredParts(StringFileRecords(1));

  FreshStore();
  PutFile(Data("string1.d"), golden);
  EXPECT_EQ(ReadStringDataFile(1), 0);
  ASSERT_NE(StringRow(1), kNoRow);
  ASSERT_NE(JarRow(1, 2), kNoRow);
  EXPECT_EQ(StoredParts(StringFileRecords(1)), expected);
  const VtlBatJarDefinations& jar2 = ptrVtlBatBatteryObjects[JarRow(1, 2)];
  EXPECT_STREQ(jar2.cVtlBatJarName, "String 1 Jar 2");
  EXPECT_EQ(jar2.usVtlBatJarAdmittance, 1492);
  EXPECT_STREQ(ptrVtlBatStringObjects[StringRow(1)].vtlBatStringName, "Main Bank String");
}

TEST_F(StringFilesTest, FileSizesAndSegments) {
  // The sizes follow from the jar count: 2004 + 24 * 908 = 23796 and 2004 + 40 * 908 = 38324. Each
  // size uses its own string, 2 or 3, so both can be in the store together.
  for (uint16_t jars : {uint16_t{24}, uint16_t{40}}) {
    SCOPED_TRACE(jars);
    const uint16_t string = jars == 24 ? 2 : 3;
    ASSERT_NE(CreateBatteryString(string, jars, 2), kNoRow);
    ASSERT_EQ(WriteStringDataFile(string), 0);
    const std::vector<uint8_t> bytes = FileBytes(Data("string" + std::to_string(string) + ".d"));
    EXPECT_EQ(bytes.size(), jars == 24 ? 23796u : 38324u);
    DataFileHeader header;
    memcpy(&header, bytes.data(), sizeof header);
    std::string out = ConsoleOutput([&] { DisplayFileHeader(&header); });
    EXPECT_TRUE(Contains(out, "type string, objects 1, analogs 5, discretes 3")) << out;
    EXPECT_TRUE(Contains(out, "type jar, objects 1, analogs 3, discretes 1")) << out;
    EXPECT_EQ(header.segmentThree.length, 0u);
    EXPECT_EQ(header.segmentSix.length, 0u);
  }
}

// ---------------------------------------------------------------- jars by identifier

TEST_F(StringFilesTest, AGapInTheJarsStaysAGap) {
  ASSERT_NE(CreateBatteryString(2, 5, 2), kNoRow);
  for (uint16_t jar = 1; jar <= 5; ++jar) {
    VtlBatJarDefinations& j = ptrVtlBatBatteryObjects[JarRow(2, jar)];
    snprintf(j.cVtlBatJarName, sizeof j.cVtlBatJarName, "Jar number %u", jar);
    j.usVtlBatJarCellInitialAdmittance = static_cast<uint16_t>(1000 + jar);
    PropertyAt<AnalogProperties>(jarAnalogList, 1, JarRow(2, jar)).intHI = static_cast<int16_t>(200 + jar);
  }
  EraseJar(JarEntityID(2, 3));
  // The count stays 5 with four jars left, so it is the range of jar numbers and not the number of
  // jar objects in the file.
  ASSERT_EQ(ptrVtlBatStringObjects[StringRow(2)].usVtlBatStringJars, 5);
  ASSERT_EQ(WriteStringDataFile(2), 0);
  // The erased jar takes no space: 2004 + 4 * 908 = 5636 bytes. The reader can therefore place the
  // jars only by the number each object carries, not by position.
  EXPECT_EQ(FileBytes(Data("string2.d")).size(), 2004u + 4 * 908);

  FreshStore();
  EXPECT_EQ(ReadStringDataFile(2), 0);
  EXPECT_EQ(JarRow(2, 3), kNoRow) << "the missing jar is not made up";
  for (uint16_t jar : {1, 2, 4, 5}) {
    SCOPED_TRACE(jar);
    const uint16_t row = JarRow(2, jar);
    ASSERT_NE(row, kNoRow);
    char name[36];
    snprintf(name, sizeof name, "Jar number %u", jar);
    EXPECT_STREQ(ptrVtlBatBatteryObjects[row].cVtlBatJarName, name);
    EXPECT_EQ(ptrVtlBatBatteryObjects[row].usVtlBatJarCellInitialAdmittance, 1000 + jar);
    EXPECT_EQ(PropertyAt<AnalogProperties>(jarAnalogList, 1, row).intHI, 200 + jar);
  }
  EXPECT_EQ(ptrVtlBatStringObjects[StringRow(2)].usVtlBatStringJars, 5);
}

// ---------------------------------------------------------------- reading

TEST_F(StringFilesTest, MissingFileIsQuiet) {
  // A string without a file gives the same -1 as a bad file, but nothing is reported on the
  // console or in the error queue, and no string is created.
  std::string out = ConsoleOutput([] { EXPECT_EQ(ReadStringDataFile(3), -1); });
  EXPECT_EQ(out, "");
  EXPECT_TRUE(QueueLines(kErrorQueueKey).empty());
  EXPECT_EQ(StringRow(3), kNoRow);
}

TEST_F(StringFilesTest, OldJarAndDiscreteVersionsAreConvertedOnTheNextWrite) {
  ASSERT_NE(CreateBatteryString(4, 2, 2), kNoRow);
  strcpy(ptrVtlBatBatteryObjects[JarRow(4, 2)].cVtlBatJarName, "Old jar");
  // Differs from the creator's value of 0, so the check after the read can tell a skipped property
  // from a restored one.
  PropertyAt<DiscreteProperties>(jarDiscreteList, 0, JarRow(4, 1)).uiAlarmDelayTime = 77;
  ASSERT_EQ(WriteStringDataFile(4), 0);
  std::vector<uint8_t> bytes = FileBytes(Data("string4.d"));
  // Jar 2 at version 1, jar 1's electrolyte property at version 1.
  const size_t jar1 = 2004, jar2 = 2004 + 908, discrete1 = jar1 + 200 + 3 * 140;
  // Byte 12 of an object header holds the version and byte 56 the check code. The code is computed
  // again after the version is changed, otherwise the header would fail its check before the
  // version mattered. A jar object takes 200 bytes and each analog 140, so discrete1 is 2004 + 200
  // + 420 = 2624 and jar2 is 2912.
  for (size_t at : {jar2, discrete1}) {
    uint32_t version = 1;
    memcpy(bytes.data() + at + 12, &version, 4);
    int32_t code = AddCheckCode(bytes.data() + at, 60);
    memcpy(bytes.data() + at + 56, &code, 4);
  }

  FreshStore();
  PutFile(Data("string4.d"), bytes);
  // Takes out what the setup has queued, so that the two lines counted below come from the read
  // alone.
  QueueLines(kDebugQueueKey);
  std::string out = ConsoleOutput([] { EXPECT_EQ(ReadStringDataFile(4), 0); });
  EXPECT_TRUE(Contains(out, "ReadJarData() ERROR - Jar Data Old Version 1? string 4, jar 2")) << out;
  const std::vector<std::string> debug = QueueLines(kDebugQueueKey);
  ASSERT_EQ(debug.size(), 2u);
  // The messages follow the order of the file: the discrete property of jar 1 lies before the
  // object of jar 2.
  EXPECT_EQ(debug[0], "ReadDiscreteProperty(), Convert BatteryElectrolyteLevelDP ver 1 to ver 2, row 0");
  EXPECT_EQ(debug[1], "ReadJarData(), Convert Jar Data ver 1 to ver 2, string 4, jar 2, row 1");
  VtlBatJarDefinations& jar = ptrVtlBatBatteryObjects[JarRow(4, 2)];
  EXPECT_STREQ(jar.cVtlBatJarName, "Old jar");
  EXPECT_EQ(jar.usVtlBatJarUpdateRequired, 1);
  // The two old objects are treated differently. The contents of the old jar are taken over, while
  // those of the old property are dropped and the creator's stay. Both are marked as changed,
  // which makes the next write store them at version 2.
  DiscreteProperties& skipped = PropertyAt<DiscreteProperties>(jarDiscreteList, 0, JarRow(4, 1));
  EXPECT_EQ(skipped.uiAlarmDelayTime, 0u) << "the creator's value stays";
  EXPECT_EQ(skipped.usUpdateRequired, 1);

  ASSERT_EQ(WriteStringDataFile(4), 0);
  const std::vector<uint8_t> rewritten = FileBytes(Data("string4.d"));
  ObjectHeader header;
  memcpy(&header, rewritten.data() + jar2, sizeof header);
  EXPECT_EQ(header.objectVersion, 2u);
  memcpy(&header, rewritten.data() + discrete1, sizeof header);
  EXPECT_EQ(header.objectVersion, 2u);
  EXPECT_EQ(jar.usVtlBatJarUpdateRequired, 0);
  EXPECT_EQ(skipped.usUpdateRequired, 0);
}

TEST_F(StringFilesTest, RejectedFileIsRetired) {
  ASSERT_NE(CreateBatteryString(5, 3, 2), kNoRow);
  ASSERT_EQ(WriteStringDataFile(5), 0);
  const std::vector<uint8_t> good = FileBytes(Data("string5.d"));
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* message;
  };
  // Each case breaks one check of the reader. The file header takes 160 bytes and an object header
  // 60, so byte 220 is the first of the string's own record and byte 152 lies in the file header.
  // Cutting to 159 bytes leaves the file header one byte short. The 10 extra bytes at the end are
  // too few for another object header.
  const Case cases[] = {
      {"string marker", [](std::vector<uint8_t>& b) { b[220] = 0xC7; },
       "ERROR - String Data Failed! Uninitialized data"},
      {"header check code", [](std::vector<uint8_t>& b) { b[152] ^= 1; }, "ERROR - Check Code Verify Failed!"},
      {"short header", [](std::vector<uint8_t>& b) { b.resize(159); }, "ERROR - String File Read Failed!"},
      {"jar number out of range",
       [](std::vector<uint8_t>& b) {
         // The check code is computed again so that the header verifies and the read gets as far
         // as the range check on the jar number.
         uint32_t id = 41;
         memcpy(b.data() + 2004 + 20, &id, 4);
         int32_t code = AddCheckCode(b.data() + 2004, 60);
         memcpy(b.data() + 2004 + 56, &code, 4);
       },
       "ERROR - Jar Data Header Failed! Bad jar number"},
      {"bytes behind the last jar", [](std::vector<uint8_t>& b) { b.resize(b.size() + 10, 0x55); },
       "ERROR - Jar Header Read Failed!"},
  };
  int retired = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from the intact file each time, so that the faults do not add up and the message
    // belongs to this case.
    std::vector<uint8_t> bad = good;
    c.spoil(bad);
    PutFile(Data("string5.d"), bad);
    std::string out = ConsoleOutput([] { EXPECT_EQ(ReadStringDataFile(5), -1); });
    EXPECT_TRUE(Contains(out, c.message)) << out;
    char name[32];
    // Earlier backups are kept, so the number goes up with each rejected file, from string5.bak01
    // to string5.bak05.
    snprintf(name, sizeof name, "string5.bak%02d", ++retired);
    EXPECT_EQ(FileBytes(Backup(name)), bad);
    EXPECT_FALSE(Exists(Data("string5.d")));
  }
}

TEST_F(StringFilesTest, DeleteRetiresTheFileAndSaysSo) {
  ASSERT_NE(CreateBatteryString(6, 1, 2), kNoRow);
  ASSERT_EQ(WriteStringDataFile(6), 0);
  const std::vector<uint8_t> bytes = FileBytes(Data("string6.d"));
  // Empties the queue first, since exactly one line is expected from the delete.
  QueueLines(kDebugQueueKey);
  ConsoleOutput([] { EXPECT_EQ(DeleteStringFile(6), 0); });
  EXPECT_FALSE(Exists(Data("string6.d")));
  // The file is moved to a backup with its contents unchanged, so a deleted string can still be
  // recovered.
  EXPECT_EQ(FileBytes(Backup("string6.bak01")), bytes);
  const std::vector<std::string> debug = QueueLines(kDebugQueueKey);
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_EQ(debug[0], "GN5main,Delete string 6, file '" + Data("string6.d") + "' result 0");
}

TEST_F(StringFilesTest, AStringThatIsNotThereIsNotWritten) {
  EXPECT_EQ(WriteStringDataFile(7), -1);
  EXPECT_FALSE(Exists(Data("string7.d")));
}

// ---------------------------------------------------------------- virtual strings

TEST_F(StringFilesTest, ReadingACombinedFileMakesTheCombinedString) {
  // The mode decides whether and how a virtual string can be created, so it has to be set before
  // the create call and again after FreshStore.
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = static_cast<uint8_t>(VirtualStringMode::combined);
  ConsoleOutput([] { ASSERT_NE(CreateVirtualString(66), kNoRow); });
  // File key 66 is the letter B: it names the file vstringB.d, and the string itself is entity 2,
  // the second letter.
  const uint16_t row = VirtualStringRow(2);
  ASSERT_NE(row, kNoRow);
  strcpy(reinterpret_cast<char*>(ptrVtlBatVirtualStringObjects[row].ucVtlBatVirtualStringName), "Bank B");
  PropertyAt<AnalogProperties>(vstringAnalogList, 0, row).intLO = -77;
  ptrVtlBatVirtualStringObjects[row].usVtlBatVirtualStringUpdateRequired = 1;
  ASSERT_EQ(WriteVirtualStringFile(66), 0);
  EXPECT_EQ(ptrVtlBatVirtualStringObjects[row].usVtlBatVirtualStringUpdateRequired, 0);
  const std::vector<uint8_t> bytes = FileBytes(Data("vstringB.d"));
  ASSERT_EQ(bytes.size(), 2292u);
  ObjectHeader header;
  // Skips the 160-byte file header to reach the header of the first object.
  memcpy(&header, bytes.data() + 160, sizeof header);
  EXPECT_EQ(header.objectId, 15u);
  EXPECT_STREQ(header.objectName, "Virtual String Data");

  FreshStore();
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = static_cast<uint8_t>(VirtualStringMode::combined);
  ConsoleOutput([] { EXPECT_EQ(ReadVirtualStringFile(66), 0); });
  const uint16_t restored = VirtualStringRow(2);
  ASSERT_NE(restored, kNoRow);
  const VtlBatVirtualStringDefinations& v = ptrVtlBatVirtualStringObjects[restored];
  EXPECT_STREQ(reinterpret_cast<const char*>(v.ucVtlBatVirtualStringName), "Bank B");
  EXPECT_EQ(v.usVtlBatVirtualStringEntityID, 2);
  EXPECT_EQ(v.usVtlBatVirtualStringJars, 0) << "initialised as combined";
  EXPECT_EQ(v.ucVtlBatVirtualStringSubstringNumber, 0);
  EXPECT_EQ(PropertyAt<AnalogProperties>(vstringAnalogList, 0, restored).intLO, -77);
}

TEST_F(StringFilesTest, ReadingASubstringFileMakesEverySubstringOfItsParent) {
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = static_cast<uint8_t>(VirtualStringMode::split);
  // Called once for each store, because the virtual-string file does not bring back its parent.
  // The reader needs the parent's substring settings to make the substrings.
  auto parent = [] {
    if (StringRow(3) == kNoRow) {
      ASSERT_NE(CreateBatteryString(3, 8, 12), kNoRow);
    }
    VtlBatStringDefinations& s = ptrVtlBatStringObjects[StringRow(3)];
    s.ucVtlBatStringSubStringsPerString = 2;
    s.ucVtlBatStringJarsPerSubString = 4;
  };
  parent();
  ConsoleOutput([] { CreateSplitVirtualStrings(3); });
  ASSERT_NE(VirtualStringRow(302), kNoRow);
  strcpy(reinterpret_cast<char*>(ptrVtlBatVirtualStringObjects[VirtualStringRow(302)].ucVtlBatVirtualStringName),
         "Upper half");
  ASSERT_EQ(WriteVirtualStringFile(302), 0);
  EXPECT_EQ(FileBytes(Data("vstring302.d")).size(), 2292u);

  FreshStore();
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = static_cast<uint8_t>(VirtualStringMode::split);
  parent();
  ConsoleOutput([] { EXPECT_EQ(ReadVirtualStringFile(302), 0); });
  // Only the file of 302 was read, yet 301 exists too, because the substrings of a parent are made
  // together.
  ASSERT_NE(VirtualStringRow(301), kNoRow);
  ASSERT_NE(VirtualStringRow(302), kNoRow);
  const VtlBatVirtualStringDefinations& v = ptrVtlBatVirtualStringObjects[VirtualStringRow(302)];
  EXPECT_STREQ(reinterpret_cast<const char*>(v.ucVtlBatVirtualStringName), "Upper half");
  EXPECT_EQ(v.usVtlBatVirtualStringJars, 4);
  // With four jars per substring, substring 2 starts at jar (2 - 1) * 4 + 1 = 5.
  EXPECT_EQ(v.ucVtlBatVirtualStringParentStartingJar, 5);
  EXPECT_EQ(v.ucVtlBatVirtualStringSubstringNumber, 2);
}

TEST_F(StringFilesTest, VirtualStringFilesThatCannotBeRead) {
  // Missing: quiet. Virtual strings off: the file is kept for a later start.
  std::string out = ConsoleOutput([] { EXPECT_EQ(ReadVirtualStringFile(67), -1); });
  EXPECT_EQ(out, "");
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = static_cast<uint8_t>(VirtualStringMode::combined);
  ConsoleOutput([] { CreateVirtualString(67); });
  ASSERT_EQ(WriteVirtualStringFile(67), 0);
  const std::vector<uint8_t> bytes = FileBytes(Data("vstringC.d"));
  FreshStore();
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = static_cast<uint8_t>(VirtualStringMode::off);
  out = ConsoleOutput([] { EXPECT_EQ(ReadVirtualStringFile(67), -1); });
  EXPECT_TRUE(Contains(out, "ReadVirtualStringFile() ERROR - Cannot Create Virtual String?\n\r")) << out;
  EXPECT_EQ(FileBytes(Data("vstringC.d")), bytes);
  // A bad file is retired.
  std::vector<uint8_t> bad = bytes;
  bad[160 + 30] ^= 0x20;  // a letter of the object's name: its header no longer verifies
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = static_cast<uint8_t>(VirtualStringMode::combined);
  PutFile(Data("vstringC.d"), bad);
  out = ConsoleOutput([] { EXPECT_EQ(ReadVirtualStringFile(67), -1); });
  EXPECT_TRUE(Contains(out, "Check Code Verify")) << out;
  EXPECT_EQ(FileBytes(Backup("vstringC.bak01")), bad);
  EXPECT_FALSE(Exists(Data("vstringC.d")));
}

TEST_F(StringFilesTest, VirtualStringsThatAreNotThereAreNotWritten) {
  // Covers a letter key, a split key and a key that is neither, on a store without virtual
  // strings. The file path depends on the key alone, so it can be formed for strings that do not
  // exist.
  EXPECT_EQ(WriteVirtualStringFile(65), -1);
  EXPECT_EQ(WriteVirtualStringFile(1201), -1);
  EXPECT_EQ(WriteVirtualStringFile(20), -1);
  EXPECT_EQ(VirtualStringFilePath(65), Data("vstringA.d"));
  EXPECT_EQ(VirtualStringFilePath(1201), Data("vstring1201.d"));
}

// ---------------------------------------------------------------- every file kind

// One kind of file, with a store that holds its objects.
struct FileKind {
  const char* name;
  std::string (*path)();
  void (*prepare)();
  int (*write)();
  int (*read)();
  // In the order of the objects in the file. The pointers lead into the current store, so the
  // function is called again after each FreshStore.
  std::vector<Watched> (*records)();
  uint16_t* (*counter)();  // a counter the file's writer claims
  void (*change)();        // a change of a stored setting
  // Settings for the round trip; null: every stored byte is changed instead
  // (not for kinds whose reader sets some of them again).
  void (*settings)();
};

// The entries are lambdas without captures, which convert to plain function pointers and reach the
// store through its globals. Two tests below pick the string file by its index 1, so new kinds
// belong at the end.
const FileKind kKinds[] = {
    {"miscData.d", MiscDataFilePath,
     [] {
       // No creator fills these records here, so the entity row is added and the markers that show
       // a record as initialised are set by hand.
       const uint16_t key[3] = {1, 0, 0};
       const uint16_t row = EntityAdd(ptrEntPhysicalTableIndex, key, RowStatus::active);
       ptrCommonNonvolatileMemory->initialized = kCommonNonvolatileMemoryMarker;
       ptrVtlBatAgentObjects->usVtlBatInitialized = kVtlBatAgentMarker;
       strcpy(ptrVtlBatAgentObjects->cVtlBatLocation, "Site");
       ptrEntityPhyObjects[row].usEntityPhysicalInitialized = kEntityPhysicalMarker;
       ptrVtlEntityStatusTableObjects[row].usVtlEntityStatusInitialized = kVtlEntityStatusMarker;
       ptrVtlVRFreeDriveSpaceAP->usInitialized = kAnalogPropertiesInitialized;
       for (DiscreteProperties* p : {ptrVtlVRThumbDriveStatusDP, ptrVtlBatControllerStatusDP,
                                     &ptrVtlEntityComStatusDP[row], &ptrVtlEntityCompositeStatusDP[row]})
         p->usInitialized = kDiscretePropertiesInitialized;
     },
     WriteMiscDataFile, ReadMiscDataFile,
     [] {
       const uint16_t key[3] = {1, 0, 0};
       const uint16_t row = EntityFind(ptrEntPhysicalTableIndex, key);
       return std::vector<Watched>{
           {reinterpret_cast<uint8_t*>(ptrCommonNonvolatileMemory), RecordKindId::nonvolatile},
           {reinterpret_cast<uint8_t*>(ptrVtlBatAgentObjects), RecordKindId::site},
           {reinterpret_cast<uint8_t*>(ptrVtlVRFreeDriveSpaceAP), RecordKindId::analogProperty},
           {reinterpret_cast<uint8_t*>(ptrVtlVRThumbDriveStatusDP), RecordKindId::discreteProperty},
           {reinterpret_cast<uint8_t*>(ptrVtlBatControllerStatusDP), RecordKindId::discreteProperty},
           {reinterpret_cast<uint8_t*>(&ptrEntityPhyObjects[row]), RecordKindId::entityData},
           {reinterpret_cast<uint8_t*>(&ptrVtlEntityStatusTableObjects[row]), RecordKindId::entityStatus},
           {reinterpret_cast<uint8_t*>(&ptrVtlEntityComStatusDP[row]), RecordKindId::discreteProperty},
           {reinterpret_cast<uint8_t*>(&ptrVtlEntityCompositeStatusDP[row]), RecordKindId::discreteProperty}};
     },
     [] { return &ptrVtlBatAgentObjects->usVtlBatUpdateRequired; },
     [] { ptrVtlBatAgentObjects->cVtlBatLocation[0] ^= 1; }, nullptr},
    {"string2.d", [] { return StringFilePath(2); }, [] { CreateBatteryString(2, 2, 2); },
     [] { return WriteStringDataFile(2); }, [] { return ReadStringDataFile(2); }, [] { return StringFileRecords(2); },
     [] { return &ptrVtlBatBatteryObjects[JarRow(2, 2)].usVtlBatJarUpdateRequired; },
     [] { ptrVtlBatBatteryObjects[JarRow(2, 2)].cVtlBatJarName[0] ^= 1; }, nullptr},
    {"vstring201.d", [] { return VirtualStringFilePath(201); },
     [] {
       // The parent string and its substring settings must be in place before the split.
       SplitParent();
       ConsoleOutput([] { CreateSplitVirtualStrings(2); });
     },
     [] { return WriteVirtualStringFile(201); },
     [] {
       SplitParent();  // restored from its own file first
       return ReadVirtualStringFile(201);
     },
     [] { return VirtualStringFileRecords(201); },
     [] { return &ptrVtlBatVirtualStringObjects[VirtualStringRow(201)].usVtlBatVirtualStringUpdateRequired; },
     [] { ptrVtlBatVirtualStringObjects[VirtualStringRow(201)].ucVtlBatVirtualStringName[0] ^= 1; },
     [] {
       const uint16_t row = VirtualStringRow(201);
       VtlBatVirtualStringDefinations& v = ptrVtlBatVirtualStringObjects[row];
       strcpy(reinterpret_cast<char*>(v.ucVtlBatVirtualStringName), "First half");
       v.usVtlBatVirtualStringDischargeThreshold = 480;
       strcpy(v.cVtlBatVirtualStringBatteryModel, "VRLA 12");
       v.uiVtlBatVirtualStringBatteryInstallDate = 1600000000;
       strcpy(v.cVtlBatVirtualStringBatteryManuf, "Maker");
       v.sVtlBatVirtualStringAggregateAdmittanceThreshold = -25;
       // Each slot gets its own value, 500 to 504 here and 9 to 12 for the discretes, so a
       // property restored into the wrong slot is noticed.
       for (int i = 0; i < 5; ++i) PropertyAt<AnalogProperties>(vstringAnalogList, i, row).intHI = static_cast<int16_t>(500 + i);
       for (int i = 0; i < 4; ++i)
         PropertyAt<DiscreteProperties>(vstringDiscreteList, i, row).uiAlarmDelayTime = static_cast<uint32_t>(9 + i);
     }},
};

// Changes every restored byte of the records, markers and names' commas aside.
void Disturb(const std::vector<Watched>& records, uint8_t by) {
  for (const Watched& w : records) {
    const RecordKind& kind = GetRecordKind(w.kind);
    for (size_t i = kind.copyFrom; i < kind.storedLength; ++i) {
      // The marker is left alone, because with a wrong one the reader would reject the file or
      // keep the record it already has.
      if (kind.markerBytes != 0 && i >= kind.markerOffset && i < kind.markerOffset + kind.markerBytes) continue;
      // The two counter bytes are bookkeeping of pending changes and are left out of the
      // comparisons.
      if (kind.counterOffset != kNoField && (i == kind.counterOffset || i == kind.counterOffset + 1u)) continue;
      // The sum wraps at 256, so any nonzero step changes the byte. With a step of 0x21, a byte of
      // 0x0B would become 0x2C, the comma, and is stored as a full stop instead, which still
      // differs from 0x0B.
      w.record[i] = static_cast<uint8_t>(w.record[i] + by);
      if (w.record[i] == ',') w.record[i] = '.';
    }
  }
}

TEST_F(StringFilesTest, EveryKindRoundTripsThroughAFreshStore) {
  for (const FileKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    FreshStore();
    k.prepare();
    if (k.settings) {
      k.settings();
    } else {
      Disturb(k.records(), 0x21);
    }
    std::vector<std::vector<uint8_t>> expected;
    std::vector<bool> kept;  // properties never registered have no marker: a reader keeps the creator's record
    ConsoleOutput([&] {
      ASSERT_EQ(k.write(), 0);
      expected = StoredParts(k.records());
      // Has to run before FreshStore, because it looks at the markers of the records as they were
      // written.
      for (const Watched& w : k.records()) {
        const RecordKind& kind = GetRecordKind(w.kind);
        uint16_t marker = 0;
        memcpy(&marker, w.record + kind.markerOffset, 2);
        kept.push_back(kind.markerRule == MarkerRule::keepRecord && marker != kind.marker);
      }
      FreshStore();
      EXPECT_EQ(k.read(), 0);
    });
    std::vector<std::vector<uint8_t>> restored = StoredParts(k.records());
    // Also ends the test if the write failed: an assertion inside the lambda leaves just the
    // lambda, and expected is then still empty.
    ASSERT_EQ(restored.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      if (kept[i]) continue;
      EXPECT_EQ(restored[i], expected[i]) << "record " << i;
    }
  }
}

// Object start offsets and record lengths of a file.
std::vector<std::pair<size_t, size_t>> ObjectsOf(const std::vector<uint8_t>& bytes) {
  std::vector<std::pair<size_t, size_t>> objects;
  // Walks from header to header using the length stored in each. For a string file the first entry
  // is offset 160 with length 220, and the next object starts at 160 + 60 + 220 = 440. The step
  // includes the header, so the walk advances even over an object of length 0.
  for (size_t at = sizeof(DataFileHeader); at + sizeof(ObjectHeader) <= bytes.size();) {
    ObjectHeader header;
    memcpy(&header, bytes.data() + at, sizeof header);
    objects.emplace_back(at, header.objectLength);
    at += sizeof header + header.objectLength;
  }
  return objects;
}

TEST_F(StringFilesTest, TruncatedFilesNeverWriteOutsideTheRecordBeingRead) {
  for (const FileKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    FreshStore();
    k.prepare();
    ConsoleOutput([&] { ASSERT_EQ(k.write(), 0); });
    const std::vector<uint8_t> whole = FileBytes(k.path());
    const std::vector<Watched> records = k.records();
    const auto objects = ObjectsOf(whole);
    // The loops below use one index for both lists, so they must have the same length.
    ASSERT_EQ(objects.size(), records.size());
    // The store now differs from the file in every restored byte.
    Disturb(records, 0x33);
    std::vector<std::vector<uint8_t>> before;
    // Keeps the full record, run-time part included, so that a write beyond the stored part is
    // noticed too.
    for (const Watched& w : records) before.emplace_back(w.record, w.record + GetRecordKind(w.kind).recordSize);

    struct Cut {
      size_t at;
      size_t firstUntouched;  // records from here on keep every byte
    };
    // The first cut falls inside the file header, before any object, so no record may change.
    std::vector<Cut> cuts = {{100, 0}};
    for (size_t i = 0; i < objects.size(); ++i) {
      // Each object is cut twice, inside its header and in the middle of its data. For a string at
      // offset 160 with length 220 the cuts are at 190 and 330. In both cases the object is
      // incomplete, so its own record must stay as it was, while the objects before it may be
      // restored.
      cuts.push_back({objects[i].first + 30, i});
      cuts.push_back({objects[i].first + 60 + objects[i].second / 2, i});
    }
    for (const Cut& cut : cuts) {
      SCOPED_TRACE(cut.at);
      // Puts the store back, because the read for the previous cut may have restored the earlier
      // records.
      for (size_t i = 0; i < records.size(); ++i) memcpy(records[i].record, before[i].data(), before[i].size());
      PutFile(k.path(), std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut.at)));
      ConsoleOutput([&] { EXPECT_EQ(k.read(), -1); });
      EXPECT_FALSE(Exists(k.path())) << "retired";
      for (size_t i = 0; i < records.size(); ++i) {
        const RecordKind& kind = GetRecordKind(records[i].kind);
        std::vector<uint8_t> now = WithoutCounter(records[i]);
        std::vector<uint8_t> was = before[i];
        // WithoutCounter blanks these two bytes in the other copy, so they are blanked here to
        // match.
        if (kind.counterOffset != kNoField) was[kind.counterOffset] = was[kind.counterOffset + 1] = 0;
        if (i >= cut.firstUntouched) {
          ASSERT_EQ(now, was) << "record " << i << " was written";
        } else {
          // Restored: nothing outside its stored part changed.
          for (size_t b = 0; b < now.size(); ++b) {
            if (b < kind.copyFrom || b >= kind.storedLength) {
              ASSERT_EQ(now[b], was[b]) << "record " << i << " byte " << b;
            }
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------- faults of the medium

struct Injection {
  // With -1 no call fails, which gives a plain run that still records its steps.
  int failAt = -1;  // the call that fails, counted over every call of a save
  int calls = 0;
  int error = EIO;
  size_t shortWrite = 0;  // when not 0, every write takes at most this many bytes
  std::vector<std::string> trace;
};
// Global because the replacement calls are plain function pointers and cannot carry state of their
// own.
Injection injection;

bool Fails(const char* what) {
  injection.trace.push_back(what);
  // Counts the call even when it is the one that fails, so exactly one call fails in a run. With
  // failAt 2, calls 0 and 1 pass, call 2 fails, and the calls after it work again, such as those
  // that clean up.
  if (injection.calls++ != injection.failAt) return false;
  errno = injection.error;
  return true;
}

const DataFileIo kInjectedIo = {
    [](const char* p, int flags, mode_t mode) { return Fails("open") ? -1 : ::open(p, flags, mode); },
    [](int fd, const void* b, size_t n) -> ssize_t {
      if (Fails("write")) return -1;
      // Returns the smaller count as the system may do, so the writer has to continue with the
      // rest.
      return ::write(fd, b, injection.shortWrite != 0 && n > injection.shortWrite ? injection.shortWrite : n);
    },
    [](int fd) { return Fails("fsync") ? -1 : ::fsync(fd); },
    [](int fd) {
      // Closes the descriptor even when a failure is to be reported, otherwise each simulated
      // failure would leak one. The error is set after the real close, which could overwrite
      // errno.
      int result = ::close(fd);
      return Fails("close") ? -1 : result;
    },
    [](const char* from, const char* to) { return Fails("rename") ? -1 : ::rename(from, to); },
};

TEST_F(StringFilesTest, AFailureAtAnyStepOfASaveLeavesTheOldOrTheNewFile) {
  for (const FileKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    FreshStore();
    k.prepare();
    ConsoleOutput([&] { ASSERT_EQ(k.write(), 0); });
    const std::vector<uint8_t> old = FileBytes(k.path());
    k.change();  // carried by the next save
    // A first run without failures records the steps of a save and the file it produces, so the
    // loop below covers each step without knowing the writer's sequence.
    injection = Injection{};
    SetDataFileIo(&kInjectedIo);
    ConsoleOutput([&] { ASSERT_EQ(k.write(), 0); });
    SetDataFileIo(nullptr);
    const std::vector<std::string> steps = injection.trace;
    const std::vector<uint8_t> fresh = FileBytes(k.path());
    ASSERT_NE(fresh, old);
    // A save needs at least open, write, fsync, close and rename.
    ASSERT_GE(steps.size(), 5u);

    for (int step = 0; step < static_cast<int>(steps.size()); ++step) {
      SCOPED_TRACE(steps[step] + " #" + std::to_string(step));
      // Puts the old file back while the store still holds the change, so each failing save has
      // the same work to do.
      PutFile(k.path(), old);
      uint16_t* counter = k.counter();
      *counter = 1;
      injection = Injection{};
      injection.failAt = step;
      SetDataFileIo(&kInjectedIo);
      int result = 0;
      ConsoleOutput([&] { result = k.write(); });
      SetDataFileIo(nullptr);
      const std::vector<uint8_t> now = FileBytes(k.path());
      // A failure before the rename leaves the old file and one after it leaves the new file. Any
      // other content would mean that the target itself was written in place.
      EXPECT_TRUE(now == old || now == fresh) << "a short or mixed file";
      EXPECT_FALSE(Exists(CommitTemporaryName(k.path().c_str())));
      // A failing step does not have to fail the save. If the save reports success, the two checks
      // at the end demand that the counter is cleared and the new file is there without another
      // pass.
      if (result != 0) {
        EXPECT_EQ(*counter, 1) << "kept for the next pass";
        ConsoleOutput([&] { EXPECT_EQ(k.write(), 0); });  // the next pass
      }
      EXPECT_EQ(*counter, 0);
      EXPECT_EQ(FileBytes(k.path()), fresh);
    }
  }
}

TEST_F(StringFilesTest, ADiskFullSaveIsRetriedOnTheNextPass) {
  // The string file with two jars has 3820 bytes, well over the 1000 that the medium takes.
  const FileKind& k = kKinds[1];
  k.prepare();
  ConsoleOutput([&] { ASSERT_EQ(k.write(), 0); });
  const std::vector<uint8_t> old = FileBytes(k.path());
  uint16_t* counter = k.counter();
  *counter = 2;
  // The medium takes 1000 bytes, then is full.
  injection = Injection{};
  injection.shortWrite = 1000;
  injection.failAt = 2;  // open, write 1000 bytes, then the second write fails
  injection.error = ENOSPC;
  SetDataFileIo(&kInjectedIo);
  std::string out = ConsoleOutput([&] { EXPECT_EQ(k.write(), -1); });
  SetDataFileIo(nullptr);
  EXPECT_TRUE(Contains(out, "File Write")) << out;
  EXPECT_EQ(FileBytes(k.path()), old);
  // Still 2 after the failed save, so the pending changes are not forgotten.
  EXPECT_EQ(*counter, 2);
  ConsoleOutput([&] { EXPECT_EQ(k.write(), 0); });
  EXPECT_EQ(*counter, 0);
}

TEST_F(StringFilesTest, AChangeDuringTheSaveIsSavedOnTheNextPass) {
  const FileKind& k = kKinds[1];
  k.prepare();
  // The fsync replacement must be a lambda without captures, and it can reach local variables only
  // if they are static.
  static uint16_t* counter;
  static bool changed;
  counter = k.counter();
  *counter = 1;
  changed = false;
  DataFileIo io = kInjectedIo;
  io.fsync = [](int fd) {
    // The change is made once, even if the save calls fsync more than once, so the expected count
    // does not depend on the number of calls.
    if (!changed) ++*counter;  // another program changes the jar while the file is on its way
    changed = true;
    return ::fsync(fd);
  };
  injection = Injection{};
  SetDataFileIo(&io);
  ConsoleOutput([&] { EXPECT_EQ(k.write(), 0); });
  SetDataFileIo(nullptr);
  // The counter goes from 1 to 2 during the save, and the save settles only the change it started
  // with. Setting it to zero at the end would lose the later change.
  EXPECT_EQ(*counter, 1);
}

}  // namespace
