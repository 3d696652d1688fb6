// The DNP3 map file: the example of its format, operator mistakes that must
// stay inside the shared tables, line ends and the upper-case file names.
#include <sys/msg.h>

#include <cstring>
#include <string>
#include <vector>

#include "Dnp3FilesTestSupport.h"
#include "LogQueueLines.h"
#include "Dnp3MapFile.h"
#include "SharedSegments.h"

namespace {

// Joins lines with CR LF, as the file is normally written.
std::string Lines(const std::vector<std::string>& lines, const char* end = "\r\n") {
  // The line end follows the last line too: {"#01", "2"} becomes "#01\r\n2\r\n".
  std::string text;
  for (const std::string& l : lines) text += l + end;
  return text;
}

// After "#01" come the site, string and jar counts. In "#01c" the first field is a DNP3 position
// and the line's own place, from 0, is the object number, so "0,third object,1,x" puts object 2 at
// position 0 with class 1. A line with an empty first field takes no position but still uses up an
// object number.
const std::vector<std::string> kExample = {"#01", "2", "3", "1", "#01c", "1,first object,2,x", ",second object,0,x",
                                           "0,third object,1,x", "$"};

// Initializes the shared objects and class tables before each test. Tests then either hand text
// straight to the parser through Process or write a file and call ReadTheMapFile, and look at the
// result in the shared tables.
class Dnp3MapFileTest : public Dnp3FilesTest {
 protected:
  void SetUp() override {
    Dnp3FilesTest::SetUp();
    if (IsSkipped()) return;
    InitSystemObjects();
    InitAllClassTables();
  }
  // Passes the length along with the pointer, so a text with a zero byte inside is handed over
  // whole.
  void Process(const std::string& text) { ProcessTheMapFile(text.data(), text.size()); }
  IndexSpec* g1() { return ptrIndexSpecGroup1; }
  static int ErrorLines(const char* text) { return TakeQueueLinesHolding(kErrorQueueKey, text); }
  // Looks only at the group 1 site table; the object must lie within it.
  DNP3Class SiteClass(int object) { return ptrDNP3Classes->clSiteGroup1[object].objectClass; }
};

TEST_F(Dnp3MapFileTest, TheExampleMapsTwoSitePositionsAndTheirClasses) {
  Process(Lines(kExample));
  EXPECT_EQ(g1()->usDNP3ObjectsPerSite, 2);
  EXPECT_EQ(g1()->usDNP3ObjectsPerString, 3);
  EXPECT_EQ(g1()->usDNP3ObjectsPerJar, 1);
  // Position 0 is named by the third line, object 2, and position 1 by the first line, object 0.
  EXPECT_EQ(g1()->usDNP3IndexToSiteIndex[0], 2);
  EXPECT_EQ(g1()->usDNP3IndexToSiteIndex[1], 0);
  EXPECT_EQ(SiteClass(0), DNP3Class::class2);
  EXPECT_EQ(SiteClass(1), DNP3Class::class0);
  EXPECT_EQ(SiteClass(2), DNP3Class::class1);
  EXPECT_EQ(g1()->usDNP3IndexToStringIndex[0], kDNP3Unmapped);  // no string section
  EXPECT_EQ(g1()->ucGroup, 1);
  for (int slot = 1; slot <= 38; ++slot) EXPECT_EQ(g1()->uiStringStartingIndex[slot], kDnp3NoBlock);
  EXPECT_EQ(ptrIndexSpecGroup20->usDNP3ObjectsPerSite, 0);  // no group 20 section
}

TEST_F(Dnp3MapFileTest, LinesEndedByLineFeedAloneReadTheSame) {
  Process(Lines(kExample, "\n"));
  EXPECT_EQ(g1()->usDNP3ObjectsPerSite, 2);
  EXPECT_EQ(g1()->usDNP3IndexToSiteIndex[0], 2);
  EXPECT_EQ(SiteClass(0), DNP3Class::class2);
}

TEST_F(Dnp3MapFileTest, ClassFieldsAreReadWithinTheFirst21Characters) {
  // The "$" directly after the 3 ends the text, yet that line's class is still taken; the line
  // after it is not meant to be read.
  Process(Lines({"#01", "3", "0", "0", "#01c", "0,a,12,x", "1," + std::string(30, 'b') + ",3", "2,c,3$", "9,never,1"}));
  EXPECT_EQ(g1()->usDNP3IndexToSiteIndex[0], 0);
  EXPECT_EQ(SiteClass(0), DNP3Class::class0);  // 12 counts as 0
  EXPECT_EQ(g1()->usDNP3IndexToSiteIndex[1], 1);
  EXPECT_EQ(SiteClass(1), DNP3Class::class0);  // third field beyond the 21st character: unchanged
  EXPECT_EQ(g1()->usDNP3IndexToSiteIndex[2], 2);
  EXPECT_EQ(SiteClass(2), DNP3Class::class3);
  // 4 is the first class number above 3.
  ptrDNP3Classes->clSiteGroup1[0].objectClass = DNP3Class::class2;
  // Object 0 was set to class 2 just before, so finding class 0 shows that the 4 was stored as 0
  // and is not a leftover from the first text.
  Process(Lines({"#01", "1", "0", "0", "#01c", "0,a,4,x", "$"}));
  EXPECT_EQ(SiteClass(0), DNP3Class::class0);
}

TEST_F(Dnp3MapFileTest, AMissingPositionLeavesTheRestOfTheSectionUnmapped) {
  // Four positions are announced but 2 is not given. Mapping stops at that gap, so position 3
  // stays unmapped although its line is present.
  Process(Lines({"#01", "0", "4", "0", "#01s", "0,a,1", "1,b,1", "3,d,1", "$"}));
  EXPECT_EQ(g1()->usDNP3IndexToStringIndex[0], 0);
  EXPECT_EQ(g1()->usDNP3IndexToStringIndex[1], 1);
  EXPECT_EQ(g1()->usDNP3IndexToStringIndex[2], kDNP3Unmapped);
  EXPECT_EQ(g1()->usDNP3IndexToStringIndex[3], kDNP3Unmapped);
}

TEST_F(Dnp3MapFileTest, OnlyTheFirst60LinesOfASectionAreRead) {
  std::vector<std::string> lines = {"#01", "0", "2", "0", "#01s"};
  // Lines with an empty first field map nothing but count towards the 60. The one at i = 10 puts
  // object 10 at position 0.
  for (int i = 0; i < 60; ++i) lines.push_back(i == 10 ? "0,ten,1" : ",none");
  // This is the 61st line of the section, so position 1 must stay unmapped.
  lines.push_back("1,line 60,1");
  lines.push_back("$");
  Process(Lines(lines));
  EXPECT_EQ(g1()->usDNP3IndexToStringIndex[0], 10);
  EXPECT_EQ(g1()->usDNP3IndexToStringIndex[1], kDNP3Unmapped);
}

TEST_F(Dnp3MapFileTest, CountsAndObjectsBeyondTheTablesAreClamped) {
  // Counts past the maps, a site object beyond its class table, negative
  // counts, and a group 20 jar object beyond its ten classes.
  std::vector<std::string> lines = {"#01", "5000", "-3", "65536", "#01c"};
  // Puts site object 12 at position 0 and asks for class 3, which has no place in the site class
  // table.
  for (int i = 0; i < 15; ++i) lines.push_back(i == 12 ? "0,twelve,3" : ",none");
  lines.push_back("$");
  for (const char* l : {"#20", "0", "0", "99", "#20j"}) lines.push_back(l);
  for (int i = 0; i < 59; ++i) lines.push_back(",none");
  // The 60th line, object 59, is the last one a section reads.
  lines.push_back("0,line 59,2");
  Process(Lines(lines));
  EXPECT_EQ(g1()->usDNP3ObjectsPerSite, kDnp3SitePositions);
  EXPECT_EQ(g1()->usDNP3ObjectsPerString, 0);
  // 65536 cut to 16 bits would be 0; expecting the limit shows that the full number is clamped.
  EXPECT_EQ(g1()->usDNP3ObjectsPerJar, kDnp3JarPositions);
  EXPECT_EQ(g1()->usDNP3IndexToSiteIndex[0], 12);  // mapped, but no class table entry 12
  EXPECT_EQ(ptrDNP3Classes->clStringGroup1[2].objectClass, DNP3Class::class0);  // what lies behind the site table
  IndexSpec* g20 = ptrIndexSpecGroup20;
  EXPECT_EQ(g20->usDNP3ObjectsPerJar, 99);
  EXPECT_EQ(g20->usDNP3IndexToJarIndex[0], 59);
  EXPECT_EQ(ptrDNP3Classes->clSiteGroup30[9].objectClass, DNP3Class::class0);  // behind the group 20 jar table
}

TEST_F(Dnp3MapFileTest, TextWithoutLineEndsOrWithZerosStaysInsideTheBuffer) {
  // A section name with no line end and no counts after it leaves the count at 0.
  Process("#01");
  EXPECT_EQ(g1()->usDNP3ObjectsPerSite, 0);
  std::string withZero = Lines(kExample);
  // Overwrites the "#" of the class section. The counts before it are still read, while the
  // positions end up unmapped.
  withZero[withZero.find("#01c")] = '\0';  // the text ends there
  Process(withZero);
  EXPECT_EQ(g1()->usDNP3ObjectsPerSite, 2);
  EXPECT_EQ(g1()->usDNP3IndexToSiteIndex[0], kDNP3Unmapped);
  // This call and the next have no expectation of their own; they pass by returning normally from
  // a text without line ends and from an empty one.
  Process(std::string(5000, ','));
  Process("");
}

TEST_F(Dnp3MapFileTest, TheUpperCaseNameIsUsedWhenTheLowerCaseOneIsAbsent) {
  WriteText("DNP3MAP.CSV", Lines(kExample));
  EXPECT_EQ(ReadTheMapFile(), 0);
  EXPECT_EQ(g1()->usDNP3ObjectsPerSite, 2);
  EXPECT_EQ(ErrorLines("File Open"), 1);  // the lower-case name only
}

TEST_F(Dnp3MapFileTest, WithoutAMapFileTheMapsStayAsTheyWere) {
  // Fills the maps first, so that the later checks can tell kept values from cleared ones.
  Process(Lines(kExample));
  EXPECT_EQ(ReadTheMapFile(), 0);
  EXPECT_EQ(g1()->usDNP3ObjectsPerSite, 2);
  ptrDNP3SystemObjects->usEnabled = kDnp3Disabled;
  EXPECT_EQ(ErrorLines("dnp3, Map File Not Found"), 1);
  // A file exists now, but with DNP3 disabled the read returns -1 and the site count stays 2
  // instead of becoming 7.
  WriteText(kDnp3MapFileName, Lines({"#01", "7", "0", "0"}));
  EXPECT_EQ(ReadTheMapFile(), -1);
  EXPECT_EQ(g1()->usDNP3ObjectsPerSite, 2);
}

TEST_F(Dnp3MapFileTest, AReloadKeepsAClassAMasterAssignedToAnUnmappedObject) {
  // The example lists only objects 0 to 2, so object 5 must keep class 3 through the reload while
  // object 0 takes class 2 from the file.
  ptrDNP3Classes->clSiteGroup1[5].objectClass = DNP3Class::class3;
  WriteText(kDnp3MapFileName, Lines(kExample));
  EXPECT_EQ(ReadTheMapFile(), 0);
  EXPECT_EQ(SiteClass(5), DNP3Class::class3);
  EXPECT_EQ(SiteClass(0), DNP3Class::class2);
}

}  // namespace
