// The DNP3 map a fresh root gets, read by the outstation's own map reader.
#include "Dnp3Map.h"

#include <filesystem>
#include <fstream>

#include "Dnp3Classes.h"
#include "Dnp3MapFile.h"
#include "FlashBackup.h"
#include "ReadFile.h"
#include "SharedSegments.h"
#include "StoreFixture.h"
#include "TemporaryRoot.h"

namespace {

using gn5launch::DefaultDnp3Map;
using gn5launch::SeedDnp3Map;

class Dnp3MapTest : public StoreTest {};

TEST_F(Dnp3MapTest, EveryObjectTheOutstationServesIsAPointWithAnEventClassForEachAlarm) {
  // Has to come before the map is read, since the classes checked at the end sit in tables that
  // exist only once they are set up.
  InitAllClassTables();
  const std::string map = DefaultDnp3Map();
  ProcessTheMapFile(map.c_str(), map.size());
  const struct {
    int group;
    uint16_t site, string, jar;
  } counts[] = {{1, 0, 33, 22}, {20, 3, 3, 2}, {30, 4, 54, 39}, {110, 6, 1, 6}};
  // Each row gives an object group with its points per site, string and jar. Group 30, for
  // instance, has 4, 54 and 39, so a point added to the default map needs its count raised here.
  for (const auto& c : counts) {
    const IndexSpec* spec = IndexSpecOfGroup(c.group);
    EXPECT_EQ(spec->usDNP3ObjectsPerSite, c.site) << c.group;
    EXPECT_EQ(spec->usDNP3ObjectsPerString, c.string) << c.group;
    EXPECT_EQ(spec->usDNP3ObjectsPerJar, c.jar) << c.group;
    // Point p must stand at index p with no gap or swap: for group 1 that is 0 to 32 for a string
    // and 0 to 21 for a jar.
    for (int p = 0; p < c.string; ++p) EXPECT_EQ(spec->usDNP3IndexToStringIndex[p], p) << c.group;
    for (int p = 0; p < c.jar; ++p) EXPECT_EQ(spec->usDNP3IndexToJarIndex[p], p) << c.group;
  }
  const DNP3Classes* classes = ptrDNP3Classes;
  // The array positions are the same zero-based indexes, so 32 is the last of the 33 string points
  // in group 1.
  EXPECT_EQ(classes->clStringGroup1[2].objectClass, DNP3Class::class0);   // a status point
  EXPECT_EQ(classes->clStringGroup1[10].objectClass, DNP3Class::class1);  // voltage HIHI
  EXPECT_EQ(classes->clStringGroup1[22].objectClass, DNP3Class::class3);  // sensor communications
  EXPECT_EQ(classes->clStringGroup1[32].objectClass, DNP3Class::class1);  // jar voltage spread LOLO
  EXPECT_EQ(classes->clJarGroup1[6].objectClass, DNP3Class::class2);      // jar voltage HIHI
  EXPECT_EQ(classes->clJarGroup1[18].objectClass, DNP3Class::class3);     // electrolyte level
}

TEST(Dnp3MapSeedTest, AFreshRootGetsTheMapAndAnOperatorsMapIsKept) {
  TemporaryRoot folder;
  const std::string root = folder.MakeFolder("gn5dnp3map");
  ASSERT_FALSE(root.empty());
  std::string error;
  ASSERT_EQ(SeedDnp3Map(root, &error), 0) << error;
  const std::string path = root + kDnp3Directory + "/dnp3map.csv";
  EXPECT_EQ(ReadFile(path), DefaultDnp3Map());
  // Differs from the default text, so a second seeding that wrote anything would show; answer 1
  // means kept, 0 means written.
  std::ofstream(path) << "#01\r\n0\r\n1\r\n0\r\n";
  EXPECT_EQ(SeedDnp3Map(root, &error), 1);
  EXPECT_EQ(ReadFile(path), "#01\r\n0\r\n1\r\n0\r\n");
  folder.Remove();
}

}  // namespace
