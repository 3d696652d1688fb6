// Combined virtual strings A to C: creation, the virtual jars their member
// strings' jars stand for, and what every change of membership, a deletion
// and a change of mode leave in the virtual-jar index and the property tables.
#include <sys/msg.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ConsoleCapture.h"
#include "StoreFixture.h"
#include "EntityTable.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "StringObjects.h"
#include "VirtualStrings.h"

namespace {

// Index keys have three parts. A lookup by one number leaves the second part at 0 and the third is
// 0 here, so one helper serves both the string indexes and the string-and-jar indexes. An absent
// key gives kNoRow.
uint16_t Find(IndexColumn* table, uint16_t a, uint16_t b = 0) {
  const uint16_t key[3] = {a, b, 0};
  return EntityFind(table, key);
}

uint16_t JarRowOf(uint16_t string, uint16_t jar) { return Find(ptrVtlBatBatteryIndex, string, jar); }
// The row found is used as a subscript without a check, so the string must already have been
// created, normally by MakePlant().
VtlBatStringDefinations& StringOf(uint16_t string) { return ptrVtlBatStringObjects[Find(ptrVtlBatStringIndex, string)]; }

// A property that lists no discrete values is analog. Every helper below that needs a table, or a
// record type, makes the same choice from values == 0.
IndexColumn* TableOf(const PropertyRow& property) {
  return property.values == 0 ? ptrAnalogPropertyTable : ptrDiscretePropertyTable;
}

// gtest's ASSERT macros can't be used in a function that returns a value, so a failure is recorded
// with EXPECT and the OID is returned anyway. The lookup that follows then reports its own
// failure.
OID Oid(const PropertyObject& object, uint16_t column, uint16_t a, uint16_t b) {
  OID oid;
  EXPECT_TRUE(MakePropertyOid(&oid, object, column, {a, b}));
  return oid;
}

uint16_t RowOf(const PropertyRow& property, const OID& oid) {
  return SearchForOid(TableOf(property), &oid);
}

// The record a property row watches, found as the alarm sweep finds it: the
// segment by key, then the offset.
void* TargetRecord(const IndexRow* row) {
  size_t count = 0;
  const SharedSegment* segments = SharedSegmentTable(&count);
  for (size_t i = 0; i < count; ++i)
    if (segments[i].key == row->kTargetMemoryKey) return static_cast<char*>(segments[i].get()) + row->uiTargetMemoryOffset;
  return nullptr;
}

// The value a property row reads through its record's reference.
int ValueRead(const PropertyRow& property, uint16_t r) {
  // The value is reached in two hops: the index row leads to the property record, and the record's
  // offset and reference key lead to the reading. A row bound to the wrong record therefore yields
  // another jar's number.
  const IndexRow* row = IndexRowAt(TableOf(property), r);
  void* record = TargetRecord(row);
  // No reading made by Reading() is negative, so -1 can't be mistaken for a jar's value.
  if (record == nullptr) return -1;
  int offset = 0;
  refKey ref = refKey::rk_none;
  if (property.values == 0) {
    offset = static_cast<AnalogProperties*>(record)->valueOffset;
    ref = static_cast<AnalogProperties*>(record)->eRef;
  } else {
    offset = static_cast<DiscreteProperties*>(record)->valueOffset;
    ref = static_cast<DiscreteProperties*>(record)->eRef;
  }
  const char* value = GetSharedMemoryPointer(offset, ref);
  // Columns 8 and 13, temperature and admittance change, are stored as signed 16-bit fields and
  // the other two as unsigned ones. The read has to use the matching type.
  return property.column == 8 || property.column == 13 ? *reinterpret_cast<const int16_t*>(value)
                                                       : *reinterpret_cast<const uint16_t*>(value);
}

// Addresses are compared, not contents: the row must point at the very record that belongs to the
// jar, since an equal copy would not follow later changes.
bool WatchesJar(const PropertyRow& property, uint16_t r, uint16_t jarRow) {
  return TargetRecord(IndexRowAt(TableOf(property), r)) == PropertyRecord(property, jarRow);
}

// The record's link back to its index row. One record can be watched by two rows, the jar's own
// and a virtual jar's, but it names a single one.
uint16_t RecordRow(const PropertyRow& property, uint16_t jarRow) {
  void* record = PropertyRecord(property, jarRow);
  return property.values == 0 ? static_cast<AnalogProperties*>(record)->usAnalogIndexRow
                              : static_cast<DiscreteProperties*>(record)->usDiscreteIndexRow;
}

// The six arcs after the first seven identify the virtual-jar properties. With 16 arcs in all,
// three remain: column, virtual string and jar number. The length test comes first so that shorter
// OIDs are not compared.
bool IsVirtualJarOid(const OID& oid) {
  static const uint16_t prefix[] = {1, 1, 1, 4, 7, 1};
  return oid.usOIDLength == 16 && std::memcmp(oid.usOIDValue + 7, prefix, sizeof prefix) == 0;
}

// Each jar's values differ, so that a row reading the wrong jar shows.
int16_t Reading(uint16_t string, uint16_t jar, int column) {
  // String 2, jar 3, column 8 gives 200 + 3 + 8000 = 8203. The largest value in the plant, column
  // 15 of jar 3.2, is 15302, which still fits int16_t.
  return static_cast<int16_t>(string * 100 + jar + column * 1000);
}

// Fills the four fields that ValueRead() later reaches through the property records. The jar's row
// must exist before the call.
void SetReadings(uint16_t string, uint16_t jar) {
  VtlBatJarDefinations& j = ptrVtlBatBatteryObjects[JarRowOf(string, jar)];
  j.usVtlBatJarVoltage = static_cast<uint16_t>(Reading(string, jar, 7));
  j.sVtlBatJarTemperature = Reading(string, jar, 8);
  j.sVtlBatJarCellAdmittanceChange = Reading(string, jar, 13);
  j.usVtlBatJarElectrolyteLevel = static_cast<uint16_t>(Reading(string, jar, 15));
}

struct Jar {
  uint16_t string;
  uint16_t jar;
};

// An expected binding: virtual jar `number` of combined string `v`, where 1 is A, stands for the
// real jar `jar`.
struct Mapped {
  uint16_t v;
  uint16_t number;
  Jar jar;
};

// The plant: string 1 with jars 1 to 4, string 2 with jars 1 and 3 (its jar 2
// has no record), string 3 with jars 1 and 2.
const Jar kJars[] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {2, 3}, {3, 1}, {3, 2}};

class CombinedStringsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A skip in the base SetUp() returns from that function alone, so without this test the next
    // line would still run and touch the shared memory.
    if (IsSkipped()) return;
    // Mode 2 is the combined mode. Tests that need another mode change it themselves.
    ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 2;
  }

  static void MakePlant() {
    for (const Jar& j : kJars) {
      // A string with several jars passes here once for each jar, so CreateString() has to return
      // a row for a string that already exists too.
      ASSERT_NE(CreateString(j.string), kNoRow);
      ASSERT_NE(CreateBattery(j.string, j.jar, 12), kNoRow);
      SetReadings(j.string, j.jar);
    }
    // The jar count covers the gap: string 2 claims three jars though jar 2 has no record. The
    // mapping must step over the hole and still number the virtual jars without one.
    StringOf(2).usVtlBatStringJars = 3;
  }

  // Every jar: its own rows watch it, are named by its records, and are
  // blocked exactly while it stands for a virtual jar; every virtual jar of
  // `mapped` watches and reads its jar; and nothing else is mapped or blocked.
  static void ExpectMapping(const std::vector<Mapped>& mapped) {
    std::set<uint16_t> mappedRows;
    for (const Mapped& m : mapped) {
      SCOPED_TRACE(testing::Message() << "virtual jar " << m.v << "." << m.number << " = jar " << m.jar.string << "."
                                      << m.jar.jar);
      const uint16_t jarRow = JarRowOf(m.jar.string, m.jar.jar);
      ASSERT_NE(jarRow, kNoRow);
      mappedRows.insert(jarRow);
      // The virtual-jar index yields the row of the real jar, so a virtual jar has no record of
      // its own and shares the one in the battery table.
      EXPECT_EQ(Find(ptrVtlBatVirtualBatteryIndex, m.v, m.number), jarRow);
      EXPECT_EQ(ptrVtlBatBatteryObjects[jarRow].uiVtlBatJarVirtualStringEntityID, m.v);
      for (const PropertyRow& property : kJarProperties) {
        const uint16_t r = RowOf(property, Oid(kVirtualJarPropertyObject, property.column, m.v, m.number));
        ASSERT_NE(r, kNoRow) << "column " << property.column;
        EXPECT_TRUE(WatchesJar(property, r, jarRow)) << "column " << property.column;
        EXPECT_EQ(ValueRead(property, r), Reading(m.jar.string, m.jar.jar, property.column)) << property.column;
        // While a jar is mapped, two rows watch each of its records. The virtual jar's row stays
        // open to the alarm check and the jar's own row is blocked, so one reading isn't checked
        // twice.
        EXPECT_EQ(IndexRowAt(TableOf(property), r)->ucBlockAlarmCheck, 0) << "column " << property.column;
      }
    }
    for (const Jar& j : kJars) {
      SCOPED_TRACE(testing::Message() << "jar " << j.string << "." << j.jar);
      const uint16_t jarRow = JarRowOf(j.string, j.jar);
      const bool isMapped = mappedRows.count(jarRow) != 0;
      // A jar outside the combined strings may still be linked to a substring of a split string,
      // whose IDs start at kFirstSubstringEntityID. A link from 1 up to that limit would be a
      // leftover of a combined binding.
      if (!isMapped) {
        const uint16_t link = ptrVtlBatBatteryObjects[jarRow].uiVtlBatJarVirtualStringEntityID;
        EXPECT_TRUE(link == 0 || link >= kFirstSubstringEntityID) << "link " << link;
      }
      for (const PropertyRow& property : kJarProperties) {
        const uint16_t own = RowOf(property, Oid(kJarPropertyObject, property.column, j.string, j.jar));
        ASSERT_NE(own, kNoRow) << "column " << property.column;
        EXPECT_TRUE(WatchesJar(property, own, jarRow));
        EXPECT_EQ(ValueRead(property, own), Reading(j.string, j.jar, property.column));
        // Binding must not redirect the record to the virtual jar's row: the link back stays on
        // the jar's own row, whether the jar is mapped or not.
        EXPECT_EQ(RecordRow(property, jarRow), own) << "column " << property.column;
        EXPECT_EQ(IndexRowAt(TableOf(property), own)->ucBlockAlarmCheck, isMapped ? 1 : 0)
            << "column " << property.column;
      }
    }
    // Nothing else: every virtual-jar row and every blocked row is one of the above.
    size_t virtualRows = 0, blocked = 0;
    // The loops above look up expected keys and so can't see stale rows. This full scan does, for
    // instance when a string shrinks from six virtual jars to two and leaves the old numbers
    // behind.
    for (IndexColumn* table : {ptrAnalogPropertyTable, ptrDiscretePropertyTable}) {
      for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
        const IndexRow* row = IndexRowAt(table, r);
        if (row->eRowStatus != RowStatus::active) continue;
        if (IsVirtualJarOid(row->oidIndex)) ++virtualRows;
        if (row->ucBlockAlarmCheck != 0) ++blocked;
      }
    }
    // Each mapped jar accounts for four virtual-jar rows and four blocked rows, one per jar
    // property, so six mapped jars need exactly 24 of each.
    EXPECT_EQ(virtualRows, 4 * mapped.size());
    EXPECT_EQ(blocked, 4 * mapped.size());
    size_t combinedKeys = 0;
    for (uint16_t r = 0; r < kMaxJars; ++r) {
      const IndexRow* row = IndexRowAt(ptrVtlBatVirtualBatteryIndex, r);
      // Substring keys share this index and are legitimate after a split, so they are left out of
      // the count. The key parts are signed, hence the cast of the limit.
      if (row->eRowStatus == RowStatus::active && row->sRowIndex[0] < static_cast<int16_t>(kFirstSubstringEntityID))
        ++combinedKeys;
    }
    EXPECT_EQ(combinedKeys, mapped.size());
  }

  // The numbers are probed in rising order, so the result can be compared directly with a sorted
  // list.
  static std::vector<uint16_t> CombinedStrings() {
    std::vector<uint16_t> found;
    for (uint16_t v = 1; v <= 3; ++v)
      if (Find(ptrVtlBatVirtualStringIndex, v) != kNoRow) found.push_back(v);
    return found;
  }

};

// What the supervisor does when the combined settings change.
void Rebuild() {
  // The strings have to exist before jars can be bound to them, so creation comes first. The
  // argument 1 forces it even when the roll-ups are already running.
  InitCombinedVirtualStrings(1);
  AddJarsToCombinedVirtualString();
}

TEST_F(CombinedStringsTest, MembershipChangesDeletionAndModeChangeLeaveEveryVirtualJarOnItsOwnJar) {
  // The steps build on one another: each starts from the state the previous one left, so moving or
  // removing one changes what the later ones must expect.
  MakePlant();
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<uint16_t> combined;
    std::vector<Mapped> mapped;
  };
  // Virtual jars are numbered through the members in string order. String 1 takes 1 to 4 and
  // string 2 goes on at 5, its jar 3 becoming number 6 because the missing jar 2 uses up no
  // number.
  const std::vector<Mapped> aFrom1And2 = {{1, 1, {1, 1}}, {1, 2, {1, 2}}, {1, 3, {1, 3}},
                                          {1, 4, {1, 4}}, {1, 5, {2, 1}}, {1, 6, {2, 3}}};
  // Without string 1 the numbering starts again at string 2, so numbers 1 and 2 now stand for
  // different jars than before.
  const std::vector<Mapped> aFrom2 = {{1, 1, {2, 1}}, {1, 2, {2, 3}}};
  const std::vector<Mapped> aFrom2AndBFrom1 = {{1, 1, {2, 1}}, {1, 2, {2, 3}}, {2, 1, {1, 1}},
                                               {2, 2, {1, 2}}, {2, 3, {1, 3}}, {2, 4, {1, 4}}};
  const Step steps[] = {
      {"A from strings 1 and 2",
       [] {
         StringOf(1).ucVtlBatStringVirtualString = 1;
         StringOf(2).ucVtlBatStringVirtualString = 1;
         Rebuild();
       },
       {1}, aFrom1And2},
      {"the same again", [] { AddJarsToCombinedVirtualString(); }, {1}, aFrom1And2},
      {"string 1 moved to B",
       [] {
         // A shrinks from six virtual jars to two while B takes over string 1. Numbers 3 to 6 of A
         // must vanish, and 1 and 2 must be rebound to string 2's jars.
         StringOf(1).ucVtlBatStringVirtualString = 2;
         Rebuild();
       },
       {1, 2}, aFrom2AndBFrom1},
      {"string 1 in no combined string",
       [] {
         // B loses its last member but stays in the index: a rebuild unbinds jars and doesn't
         // delete an emptied combined string.
         StringOf(1).ucVtlBatStringVirtualString = 0;
         Rebuild();
       },
       {1, 2}, aFrom2},
      {"string 1 back in B",
       [] {
         StringOf(1).ucVtlBatStringVirtualString = 2;
         Rebuild();
       },
       {1, 2}, aFrom2AndBFrom1},
      {"B deleted", [] { DeleteVirtualString(66); }, {1}, aFrom2},
      {"A deleted, then string 1 in A",
       [] {
         // 65 is the letter A. The deletion also takes string 2 out of A, so the rebuild after it
         // finds string 1 as the sole member and binds four jars, not six.
         DeleteVirtualString(65);
         StringOf(1).ucVtlBatStringVirtualString = 1;
         Rebuild();
       },
       {1}, {{1, 1, {1, 1}}, {1, 2, {1, 2}}, {1, 3, {1, 3}}, {1, 4, {1, 4}}}},
      {"mode 2 to 3, string 1 split",
       [] {
         // There is no Rebuild() in this step, so CreateSplitVirtualStrings() itself has to undo
         // the bindings of A. A keeps its row in the string index but has no jars left.
         ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 3;
         StringOf(1).ucVtlBatStringVirtualString = 0;
         StringOf(1).ucVtlBatStringSubStringsPerString = 2;
         StringOf(1).ucVtlBatStringJarsPerSubString = 2;
         CreateSplitVirtualStrings(1);
       },
       {1}, {}},
  };
  // Some steps print to the console. The capture keeps that text out of the test output and it is
  // not examined.
  StartConsoleCapture();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(CombinedStrings(), step.combined);
    ExpectMapping(step.mapped);
  }
  EndConsoleCapture();
  // The split string's jars stand for its substrings.
  EXPECT_EQ(ptrVtlBatBatteryObjects[JarRowOf(1, 2)].uiVtlBatJarVirtualStringEntityID, 101);
  // With two jars per substring, jars 2 and 3 lie on either side of the boundary: jar 2 ends the
  // first substring, 101, and jar 3 begins the second, 102.
  EXPECT_EQ(ptrVtlBatBatteryObjects[JarRowOf(1, 3)].uiVtlBatJarVirtualStringEntityID, 102);
}

TEST_F(CombinedStringsTest, OutsideCombinedModeTheJarMappingOnlyUndoesCombinedBindings) {
  MakePlant();
  StringOf(1).ucVtlBatStringVirtualString = 1;
  Rebuild();
  // String 1 still names A, so its membership alone would call for a binding. In mode 1 the
  // mapping must remove the four existing bindings and make no new ones.
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 1;
  AddJarsToCombinedVirtualString();  // as the battery-sensor program does when it starts
  ExpectMapping({});
}

TEST_F(CombinedStringsTest, DeletingAllReferencesUndoesEveryCombinedBinding) {
  MakePlant();
  StringOf(1).ucVtlBatStringVirtualString = 1;
  StringOf(3).ucVtlBatStringVirtualString = 3;
  // A combined string needs no substring count. It is set here so that the check below can show
  // that it is cleared along with the membership.
  StringOf(3).ucVtlBatStringSubStringsPerString = 2;
  Rebuild();
  ExpectMapping({{1, 1, {1, 1}}, {1, 2, {1, 2}}, {1, 3, {1, 3}}, {1, 4, {1, 4}}, {3, 1, {3, 1}}, {3, 2, {3, 2}}});
  const uint16_t before = StringOf(2).usVtlBatStringUpdateRequired;
  // Here 0 means all combined strings, unlike in DeleteVirtualString(), where 0 names none.
  // Nothing is rebuilt afterwards, so the call itself must release the jars and unblock their own
  // rows.
  DeleteReferencesToVirtualStrings(0);
  ExpectMapping({});
  for (uint16_t s = 1; s <= 3; ++s) {
    EXPECT_EQ(StringOf(s).ucVtlBatStringVirtualString, 0);
    EXPECT_EQ(StringOf(s).ucVtlBatStringSubStringsPerString, 0);
  }
  // String 2 had neither a membership nor a substring count to clear. Its counter must stay put,
  // so that an unchanged string doesn't ask for an update.
  EXPECT_EQ(StringOf(2).usVtlBatStringUpdateRequired, before) << "string 2 did not change";
}

TEST_F(CombinedStringsTest, BindingKeepsTheJarsPropertyRecordsAndTheirElectrolyteTexts) {
  MakePlant();
  // The pointer is taken before the binding and read after it, so the test covers the same record
  // in place. A mapping that initialised records afresh would overwrite the operator's limit.
  auto* voltage = static_cast<AnalogProperties*>(PropertyRecord(kJarProperties[0], JarRowOf(1, 2)));
  voltage->intHIHI = 1234;  // an operator's setting
  StringOf(1).ucVtlBatStringVirtualString = 1;
  Rebuild();
  EXPECT_EQ(voltage->intHIHI, 1234);
  const auto* electrolyte =
      static_cast<DiscreteProperties*>(PropertyRecord(kJarProperties[kJarElectrolyteProperty], JarRowOf(1, 2)));
  // Value n sits at dvValues[n - 1]. Value 2 is the one without a trap text, which shows as
  // rk_none with offset 0.
  const struct {
    int value;
    refKey key;
    size_t offset;
  } texts[] = {{1, refKey::rK_comConst, offsetof(CommonConstantMemory, electrolyteSensorText1)},
               {2, refKey::rk_none, 0},
               {3, refKey::rK_comConst, offsetof(CommonConstantMemory, electrolyteSensorText3)},
               {4, refKey::rK_comConst, offsetof(CommonConstantMemory, electrolyteSensorText4)},
               {5, refKey::rK_comConst, offsetof(CommonConstantMemory, electrolyteSensorText5)}};
  for (const auto& t : texts) {
    EXPECT_EQ(electrolyte->dvValues[t.value - 1].eTrapTextKey, t.key) << "value " << t.value;
    EXPECT_EQ(electrolyte->dvValues[t.value - 1].iTrapTextOffset, static_cast<int32_t>(t.offset));
  }
}

TEST_F(CombinedStringsTest, MappingAgainLeavesTheAlarmEnginesPendingChangesAlone) {
  MakePlant();
  StringOf(1).ucVtlBatStringVirtualString = 1;
  Rebuild();
  ptrCommonVolatileMemory->usVoltarisInitComplete = kVoltarisInitComplete;
  auto* voltage = static_cast<AnalogProperties*>(PropertyRecord(kJarProperties[0], JarRowOf(1, 3)));
  // The two fields are written by hand to stand for an alarm change that is under way when the
  // mapping runs again.
  voltage->ePendingAlarmStatus = kPendingHI;
  voltage->lgAnalogAlarmDetectionTime = 4242;
  // The jars are already bound, so these passes have nothing to change. If one of them rewrote the
  // record, the pending status and its detection time would be lost.
  for (int pass = 0; pass < 3; ++pass) AddJarsToCombinedVirtualString();  // as every roll-up pass does
  EXPECT_EQ(voltage->ePendingAlarmStatus, kPendingHI);
  EXPECT_EQ(voltage->lgAnalogAlarmDetectionTime, 4242u);
  ExpectMapping({{1, 1, {1, 1}}, {1, 2, {1, 2}}, {1, 3, {1, 3}}, {1, 4, {1, 4}}});
}

// ------------------------------------------------------------------ creation

int DebugQueue() { return msgget(kDebugQueueKey, 0); }

// Reading empties the queue, so a second call returns just the lines logged since the first. The
// queue is opened and not created, which means InitLogQueues() must have run before.
std::vector<std::string> DebugLines() {
  std::vector<std::string> lines;
  EventMsg message;
  while (ReceiveLogMessage(DebugQueue(), &message) >= 0) lines.emplace_back(message.msgText);
  return lines;
}

using CombinedCreationTest = CombinedStringsTest;

TEST_F(CombinedCreationTest, CreateVirtualStringByLetterCreatesOnceAndAsksForARebuild) {
  StartConsoleCapture();
  InitLogQueues("gn5test");
  EndConsoleCapture();
  const uint16_t row = CreateVirtualString(66);
  ASSERT_LT(row, kMaxVirtualStrings);
  // A reference into the shared table, not a copy, so the last check of this test sees what the
  // later initialisation wrote.
  const VtlBatVirtualStringDefinations& b = ptrVtlBatVirtualStringObjects[row];
  EXPECT_STREQ(reinterpret_cast<const char*>(b.ucVtlBatVirtualStringName), "Virtual String B");
  // The letter is turned into a number by its place in the alphabet: 66 is B, so the entity ID is
  // 2.
  EXPECT_EQ(b.usVtlBatVirtualStringEntityID, 2);
  EXPECT_EQ(b.usVtlBatVirtualStringRow, row);
  EXPECT_EQ(Find(ptrVtlBatVirtualStringIndex, 2), row);
  EXPECT_EQ(ptrCommonVolatileMemory->ucCombinedVirtualStringInitRequired, 1);
  EXPECT_EQ(DebugLines(), std::vector<std::string>{"Info,Create new Virtual String 2"});

  EXPECT_EQ(CreateVirtualString(66), row);
  // The string already exists, so the second call returns the same row and logs nothing, yet it
  // still raises the request counter from 1 to 2.
  EXPECT_EQ(ptrCommonVolatileMemory->ucCombinedVirtualStringInitRequired, 2);
  EXPECT_TRUE(DebugLines().empty());

  // Initialised again by its letter, as after its file is read: its seven
  // properties stay under .4.6.1.column.2 alone.
  EXPECT_EQ(InitializeVirtualString(row, 66, 0, 0, 0, 0), 0);
  for (const PropertyRow& property : kVirtualStringProperties) {
    // Arc 2 must be found and arc 66 must not. If the letter were used unconverted, the properties
    // would be registered a second time under it.
    for (uint16_t arc : {2, 66}) {
      OID oid;
      ASSERT_TRUE(MakePropertyOid(&oid, kVirtualStringPropertyObject, property.column, {arc}));
      EXPECT_EQ(SearchForOid(TableOf(property), &oid) != kNoRow, arc == 2) << "column " << property.column;
    }
  }
  EXPECT_EQ(b.ucVtlBatVirtualStringNumber, 2);
}

TEST_F(CombinedCreationTest, OnlyCombinedModeCreatesCombinedStrings) {
  struct Case {
    uint8_t mode;
    uint16_t vString;
    bool created;
    uint8_t modeAfter;
  };
  // The cases share one store. Strings 1 and 3 exist after the first two, yet string 1 is refused
  // in modes 3, 1 and 0, so the mode decides before an existing row is returned. Strings 0 and 4
  // lie outside A to C, and the unknown mode 7 is reset to 1.
  const Case cases[] = {
      {2, 1, true, 2}, {2, 3, true, 2}, {2, 0, false, 2}, {2, 4, false, 2},
      {3, 1, false, 3}, {1, 1, false, 1}, {0, 1, false, 1}, {7, 2, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << ", string " << c.vString);
    ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = c.mode;
    const uint16_t row = CreateCombinedVirtualString(c.vString);
    EXPECT_EQ(row != kNoRow, c.created);
    EXPECT_EQ(ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings, c.modeAfter);
  }
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 1;
  StartConsoleCapture();
  EXPECT_EQ(CreateVirtualString(65), kNoRow);
  EXPECT_EQ(EndConsoleCapture(), "CreateVirtualString() Virtual Strings Disabled \n\r");
}

TEST_F(CombinedCreationTest, JarMappingCreatesTheNamedStringsOnceBeforeTheRollUpsRun) {
  MakePlant();
  StringOf(1).ucVtlBatStringVirtualString = 3;
  StringOf(2).ucVtlBatStringVirtualString = 9;  // names no combined string
  // As long as this flag is 0 the mapping creates the named strings itself, so no
  // InitCombinedVirtualStrings() call is needed first.
  ptrCommonVolatileMemory->virtualStringsInitialized = 0;
  AddJarsToCombinedVirtualString();  // returns although the roll-ups never start
  EXPECT_EQ(CombinedStrings(), std::vector<uint16_t>{3});
  ExpectMapping({{3, 1, {1, 1}}, {3, 2, {1, 2}}, {3, 3, {1, 3}}, {3, 4, {1, 4}}});

  // Once the roll-ups run, only a forced initialisation creates strings.
  ptrCommonVolatileMemory->virtualStringsInitialized = 1;
  StringOf(3).ucVtlBatStringVirtualString = 1;
  // Without force this call does nothing once the flag is set, so string 1 is not created although
  // string 3 now names it. The call with 1 creates it and keeps C.
  InitCombinedVirtualStrings(0);
  EXPECT_EQ(CombinedStrings(), std::vector<uint16_t>{3});
  InitCombinedVirtualStrings(1);
  EXPECT_EQ(CombinedStrings(), (std::vector<uint16_t>{1, 3}));
}

// ------------------------------------------------------------------ deletion

TEST_F(CombinedCreationTest, DeletingACombinedStringClearsItsRowPropertiesAndMembers) {
  MakePlant();
  StringOf(1).ucVtlBatStringVirtualString = 1;
  StringOf(3).ucVtlBatStringVirtualString = 1;
  StringOf(2).ucVtlBatStringVirtualString = 2;
  Rebuild();
  // The row is remembered now because the index no longer leads to it after the deletion, while
  // the table entry still has to be checked.
  const uint16_t row = Find(ptrVtlBatVirtualStringIndex, 1);
  ASSERT_NE(row, kNoRow);
  const uint16_t updates = StringOf(1).usVtlBatStringUpdateRequired;

  StartConsoleCapture();
  DeleteVirtualString(65);
  EXPECT_EQ(EndConsoleCapture(), "DeleteVirtualString() START, EntityID A\n\r");

  EXPECT_EQ(Find(ptrVtlBatVirtualStringIndex, 1), kNoRow);
  EXPECT_EQ(ptrVtlBatVirtualStringObjects[row].usVtlBatVirtualStringInitialized, 0);
  // The delete list receives the entity ID, 1 for A, and not the letter the call was given.
  EXPECT_EQ(ptrCommonVolatileMemory->virtualStringsToDelete[0], 1);
  EXPECT_EQ(StringOf(1).ucVtlBatStringVirtualString, 0);
  EXPECT_EQ(StringOf(3).ucVtlBatStringVirtualString, 0);
  EXPECT_EQ(StringOf(2).ucVtlBatStringVirtualString, 2);
  // Losing the membership counts as one change, so the counter rises by exactly one.
  EXPECT_EQ(StringOf(1).usVtlBatStringUpdateRequired, updates + 1);
  for (const PropertyRow& property : kVirtualStringProperties) {
    OID oid;
    ASSERT_TRUE(MakePropertyOid(&oid, kVirtualStringPropertyObject, property.column, {1}));
    EXPECT_EQ(SearchForOid(TableOf(property), &oid), kNoRow) << "column " << property.column;
  }
  // No rebuild has run since the deletion, so it must itself have released the jars of strings 1
  // and 3 and left B's two bindings alone.
  ExpectMapping({{2, 1, {2, 1}}, {2, 2, {2, 3}}});

  // A combined string that has no row still loses its members.
  StringOf(2).ucVtlBatStringVirtualString = 3;
  StartConsoleCapture();
  // The plain number is accepted as well as the letter. C was never created, so this covers a
  // membership that points at a string without a row.
  DeleteVirtualString(3);
  EndConsoleCapture();
  EXPECT_EQ(StringOf(2).ucVtlBatStringVirtualString, 0);
  EXPECT_EQ(ptrCommonVolatileMemory->virtualStringsToDelete[1], 0) << "only rows are recorded";

  // 0 names no combined string: no string loses its settings.
  StringOf(2).ucVtlBatStringVirtualString = 2;
  // A string that is a member of B and has a substring count would show either loss if 0 were
  // taken to mean all strings.
  StringOf(2).ucVtlBatStringSubStringsPerString = 3;
  StartConsoleCapture();
  DeleteVirtualString(0);
  EndConsoleCapture();
  EXPECT_EQ(StringOf(2).ucVtlBatStringVirtualString, 2);
  EXPECT_EQ(StringOf(2).ucVtlBatStringSubStringsPerString, 3);
}

TEST_F(CombinedCreationTest, TheDeleteListTakesTheFirstFreeSlotAndDropsWhenFull) {
  // 0 marks a free slot. 101 goes into the first, 102 passes over the occupied 7 into the third,
  // and 103 finds no room and is dropped without overwriting an entry.
  uint16_t list[3] = {0, 7, 0};
  AddEntityIdToDeleteList(list, 3, 101);
  AddEntityIdToDeleteList(list, 3, 102);
  AddEntityIdToDeleteList(list, 3, 103);
  EXPECT_EQ(list[0], 101);
  EXPECT_EQ(list[1], 7);
  EXPECT_EQ(list[2], 102);
}

}  // namespace
