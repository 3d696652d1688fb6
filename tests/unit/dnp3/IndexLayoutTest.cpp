// The point index layout: blocks of present strings and virtual strings, and
// the resolution of an index into its site, string or jar object.
#include "Dnp3MapFile.h"
#include "Dnp3TestSupport.h"
#include "EntityTable.h"
#include "IndexLayout.h"
#include "StringObjects.h"

namespace {

// Lays out the point indexes for a small plant and resolves indexes back into site, string and jar
// objects. Tests set the per-entity point counts, create strings, compute the starting indexes and
// then look indexes up, in that order, because lookups use the layout as last computed. Site
// points come first, then one block per string holding its own points followed by those of its
// jars. The fixture works on the shared group 1 specification, so its setup resets the starting
// indexes and the mapping before each test.
class IndexLayoutTest : public Dnp3Test {
 protected:
  void SetUp() override {
    Dnp3Test::SetUp();
    // A skip in the base setup only leaves that function, so it has to be checked again here
    // before the tables are touched.
    if (IsSkipped()) return;
    InitAllClassTables();
    spec = ptrIndexSpecGroup1;
    spec->ucGroup = 1;
    // Computing a layout can leave old virtual blocks standing, so blocks from an earlier test are
    // cleared here. Slots 1 to 32 belong to virtual strings, and present string n has slot 32 + n.
    for (int slot = 1; slot <= 38; ++slot) spec->uiStringStartingIndex[slot] = kDnp3NoBlock;
    // With these counts a string of n jars takes 10 + 3n points, and the first block starts at
    // index 4.
    SetCounts(4, 10, 3);
  }
  // Maps position p of a string to object 20 + p and of a jar to 30 + p, so an expected object
  // number shows which position was resolved. Positions past the counts are marked unmapped.
  void SetCounts(uint16_t site, uint16_t string, uint16_t jar) {
    spec->usDNP3ObjectsPerSite = site;
    spec->usDNP3ObjectsPerString = string;
    spec->usDNP3ObjectsPerJar = jar;
    for (int p = 0; p < 100; ++p) {
      spec->usDNP3IndexToStringIndex[p] = static_cast<uint16_t>(p < string ? 20 + p : kDNP3Unmapped);
      spec->usDNP3IndexToJarIndex[p] = static_cast<uint16_t>(p < jar ? 30 + p : kDNP3Unmapped);
    }
  }
  // The row must exist before its jar count can be set, as the row number returned by the add
  // selects the object. A failed assertion here only leaves this helper, not the calling test.
  static void AddVirtualString(uint16_t number, uint16_t jars) {
    const uint16_t key[3] = {number, 0, 0};
    const uint16_t row = EntityAdd(ptrVtlBatVirtualStringIndex, key, RowStatus::active);
    ASSERT_NE(row, kNoRow);
    ptrVtlBatVirtualStringObjects[row].usVtlBatVirtualStringJars = jars;
  }
  // Gives each lookup a blank specification, so that a field left over from an earlier lookup
  // cannot pass for a result.
  static ObjectSpec Fresh() {
    ObjectSpec o{};
    InitObjectSpec(&o);
    return o;
  }
  IndexSpec* spec = nullptr;
};

TEST_F(IndexLayoutTest, AnEmptyStoreLaysNothingOutAndResolvesNothing) {
  SetCounts(0, 10, 3);
  ComputeDNP3StringStartingIndexes(spec);
  // With no points at all, the highest index is 0 - 1, which wraps to the largest 32-bit value.
  EXPECT_EQ(spec->uiHighestDnpIndex, 0xFFFFFFFFu);
  EXPECT_EQ(spec->uiStringStartingIndex[0], kDnp3LayoutMarker);
  for (uint32_t index : {0u, 5u, 1000u}) {
    ObjectSpec o = Fresh();
    EXPECT_EQ(IndexToRows(&context, nullptr, index, spec, &o), kIndexNotFound);
  }
  // A miss in an empty layout raises no indication, unlike an index whose string has vanished
  // after the layout was made.
  EXPECT_EQ(context.IIN2, 0);
}

TEST_F(IndexLayoutTest, OneStringOf24JarsFollowsTheSitePoints) {
  ASSERT_NE(CreateBatteryString(1, 24, 2), kNoRow);
  ComputeDNP3StringStartingIndexes(spec);
  EXPECT_EQ(spec->uiStringStartingIndex[33], 4u);
  // 4 site points, 10 string points and 24 * 3 jar points make 86, so the last index is 85.
  EXPECT_EQ(spec->uiHighestDnpIndex, 85u);
  const struct {
    uint32_t index;
    uint16_t string, jar;
  } cases[] = {{3, 0, 0}, {4, 1, 0}, {13, 1, 0}, {14, 1, 1}, {16, 1, 1}, {17, 1, 2}, {85, 1, 24}, {86, 0, 0}};
  for (const auto& c : cases) {
    const uint16_t string = GetStringFromIndex(1, c.index);
    EXPECT_EQ(string, c.string) << c.index;
    EXPECT_EQ(GetJarFromIndex(1, c.index, string), c.jar) << c.index;
  }
  ObjectSpec site = Fresh();
  EXPECT_EQ(IndexToRows(&context, nullptr, 2, spec, &site), 0);
  EXPECT_EQ(site.usUnitObjectNum, 2);
  ObjectSpec own = Fresh();
  EXPECT_EQ(IndexToRows(&context, nullptr, 6, spec, &own), 0);
  EXPECT_EQ(own.usString, 1);
  // Index 6 is position 2 of the string block, which maps to object 22.
  EXPECT_EQ(own.usStringObjectNum, 22);
  EXPECT_NE(own.usStringRow, kNoRow);
  ObjectSpec jar = Fresh();
  // Index 19 lies 5 points into the jar part: 5 / 3 + 1 is jar 2, and the remainder 2 maps to
  // object 32.
  EXPECT_EQ(IndexToRows(&context, nullptr, 17 + 2, spec, &jar), 0);
  EXPECT_EQ(jar.usJar, 2);
  EXPECT_EQ(jar.usJarObjectNum, 32);
  EXPECT_EQ(jar.usStringObjectNum, kDNP3NoObject);
  EXPECT_NE(jar.usJarRow, kNoRow);
}

TEST_F(IndexLayoutTest, StringsWithoutJarsOrInACombinedStringGetNoBlock) {
  ASSERT_NE(CreateBatteryString(1, 2, 2), kNoRow);
  ASSERT_NE(CreateString(2), kNoRow);  // no jars
  ASSERT_NE(CreateBatteryString(3, 2, 2), kNoRow);
  ASSERT_NE(CreateBatteryString(4, 2, 2), kNoRow);
  const uint16_t key[3] = {3, 0, 0};
  // String 3 has jars, so it is its membership of virtual string 1 that costs it a block.
  ptrVtlBatStringObjects[EntityFind(ptrVtlBatStringIndex, key)].ucVtlBatStringVirtualString = 1;
  ComputeDNP3StringStartingIndexes(spec);
  EXPECT_EQ(spec->uiStringStartingIndex[33], 4u);
  EXPECT_EQ(spec->uiStringStartingIndex[34], kDnp3NoBlock);
  EXPECT_EQ(spec->uiStringStartingIndex[35], kDnp3NoBlock);
  EXPECT_EQ(spec->uiStringStartingIndex[36], 4u + 16u);  // string 4 moves down behind string 1
  EXPECT_EQ(spec->uiHighestDnpIndex, 4u + 16u + 16u - 1u);
}

TEST_F(IndexLayoutTest, CombinedVirtualStringsComeFirstInTheirOrder) {
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 2;
  AddVirtualString(1, 2);
  AddVirtualString(3, 1);
  ASSERT_NE(CreateBatteryString(5, 1, 2), kNoRow);
  ComputeDNP3StringStartingIndexes(spec);
  EXPECT_EQ(spec->uiStringStartingIndex[1], 4u);
  EXPECT_EQ(spec->uiStringStartingIndex[2], kDnp3NoBlock);
  EXPECT_EQ(spec->uiStringStartingIndex[3], 4u + 16u);
  EXPECT_EQ(spec->uiStringStartingIndex[37], 4u + 16u + 13u);
  // Index 20 is the first point of virtual string 3. Virtual strings are reported as 64 plus their
  // number, which keeps them apart from present strings.
  EXPECT_EQ(GetStringFromIndex(2, 4 + 16), 67);  // group 2 uses the group 1 layout
  ObjectSpec o = Fresh();
  // Index 17 is 13 points into the block. Past the 10 string points, 3 / 3 + 1 gives jar 2. The
  // lookup still returns 0 although no jar row exists, so callers must look at the row and object
  // number too.
  EXPECT_EQ(IndexToRows(&context, nullptr, 4 + 10 + 3, spec, &o), 0);  // virtual string 1, jar 2
  EXPECT_EQ(o.usVirtualString, 1);
  EXPECT_EQ(o.usJar, 2);
  EXPECT_EQ(o.usJarRow, kNoRow);  // no virtual jar rows: not found
  EXPECT_EQ(o.usJarObjectNum, kDNP3NoObject);

  // Back in mode 1 the virtual blocks stay until the map is read again.
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 1;
  ComputeDNP3StringStartingIndexes(spec);
  EXPECT_EQ(spec->uiStringStartingIndex[1], 4u);
}

// Number 32 uses the last virtual slot, right before that of present string 1, so a loop bound one
// too low would lose it.
TEST_F(IndexLayoutTest, TheLastVirtualStringHasItsBlock) {
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 2;
  AddVirtualString(31, 1);
  AddVirtualString(32, 2);
  ComputeDNP3StringStartingIndexes(spec);
  EXPECT_EQ(spec->uiStringStartingIndex[31], 4u);
  EXPECT_EQ(spec->uiStringStartingIndex[32], 4u + 13u);
  EXPECT_EQ(spec->uiHighestDnpIndex, 4u + 13u + 16u - 1);
  EXPECT_EQ(GetStringFromIndex(1, 4 + 13 + 15), 64 + 32);
}

// Requests do not lay the blocks out again: only a map read or a change of
// the plant does, and each new layout shows its starting indexes once.
TEST_F(IndexLayoutTest, LayoutsAreLaidOutAgainOnlyAfterAMapReadOrAPlantChange) {
  // The map sets 0 site points, 2 per string and 1 per jar, so a string of 3 jars takes indexes 0
  // to 4 and the next one starts at 5.
  const std::string map = "#01\r\n0\r\n2\r\n1\r\n#01s\r\n0,a,1\r\n1,b,1\r\n$\r\n#01j\r\n0,c,2\r\n$\r\n";
  ProcessTheMapFile(map.c_str(), map.size());
  ASSERT_NE(CreateBatteryString(1, 3, 2), kNoRow);
  EXPECT_TRUE(RefreshLayouts());
  EXPECT_EQ(ptrIndexSpecGroup1->uiHighestDnpIndex, 2u + 3u - 1);
  const size_t shown = console_.output.size();
  EXPECT_FALSE(RefreshLayouts());
  EXPECT_FALSE(RefreshLayouts());
  EXPECT_EQ(console_.output.size(), shown);  // nothing shown again
  ASSERT_NE(CreateBatteryString(2, 4, 2), kNoRow);
  EXPECT_TRUE(RefreshLayouts());
  EXPECT_EQ(ptrIndexSpecGroup1->uiStringStartingIndex[34], 5u);
  EXPECT_FALSE(RefreshLayouts());
  // Reading the same map again still calls for a new layout: the read itself counts, not a
  // difference in content.
  ProcessTheMapFile(map.c_str(), map.size());
  EXPECT_TRUE(RefreshLayouts());
}

TEST(Dnp3ReportTest, ARepeatedLineIsShownTheFirstTimeThenAtEveryTenfold) {
  // The counters outlive a test, so they are cleared before counting and again at the end.
  ResetDnp3Reports();
  std::vector<uint32_t> shown;
  for (int n = 0; n < 1000; ++n)
    if (const uint32_t count = Dnp3ReportCount(Dnp3Report::kConfirmMismatch)) shown.push_back(count);
  EXPECT_EQ(shown, (std::vector<uint32_t>{1, 10, 100, 1000}));
  EXPECT_EQ(Dnp3ReportCount(Dnp3Report::kShortRequest), 1u);  // each kind counts for itself
  ResetDnp3Reports();
}

TEST_F(IndexLayoutTest, AnIndexOfAVanishedStringIsAParameterError) {
  ASSERT_NE(CreateBatteryString(2, 1, 2), kNoRow);
  ComputeDNP3StringStartingIndexes(spec);
  const uint16_t key[3] = {2, 0, 0};
  // The row is taken out of service after the layout was computed and without computing it again,
  // so index 5 still falls into the block of string 2 while its row can no longer be used.
  IndexRowAt(ptrVtlBatStringIndex, EntityFind(ptrVtlBatStringIndex, key))->eRowStatus = RowStatus::notInService;
  MessageBuffer response;
  InitDNP3Buffer(&response);
  // The second indication octet is the fourth of a response, behind control, function and the
  // first indication octet. The error must show up both there and in the connection context.
  response.ptrIIN2 = &response.ucData[3];
  ObjectSpec o = Fresh();
  EXPECT_EQ(IndexToRows(&context, &response, 5, spec, &o), kIndexNotFound);
  EXPECT_EQ(context.IIN2 & kIIN2ParameterError, kIIN2ParameterError);
  EXPECT_EQ(response.ucData[3], kIIN2ParameterError);
}

TEST_F(IndexLayoutTest, AnUnmappedStringPositionResolvesToAnUnmappedObject) {
  ASSERT_NE(CreateBatteryString(1, 1, 2), kNoRow);
  spec->usDNP3IndexToStringIndex[3] = kDNP3Unmapped;
  ComputeDNP3StringStartingIndexes(spec);
  ObjectSpec o = Fresh();
  // A mapped row with an unmapped position is no failed lookup. The return value is 0, and only
  // the object number tells that there is nothing to read.
  EXPECT_EQ(IndexToRows(&context, nullptr, 4 + 3, spec, &o), 0);
  EXPECT_EQ(o.usStringObjectNum, kDNP3Unmapped);
}

}  // namespace
