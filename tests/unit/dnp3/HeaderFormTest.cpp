// The header forms a subset master accepts: for each static group and each
// form of request, the qualifier of the response headers, the points under
// them, and the indications.
#include "Dnp3AppSupport.h"

namespace {

// Sends one READ per case to a planted outstation that holds one queued event, and checks the form
// of what comes back. The test puts the case's object headers behind a function code, collects the
// response fragments and walks their decoded objects. Each object must have a qualifier that suits
// the request, and those of the case's group must carry the expected qualifier and add up to the
// expected count. The index limits in the case table depend on the plant laid out at the start of
// the test.
struct FormCase {
  const char* name;
  Octets request;      // the READ's object headers
  int group;           // the group the response carries
  uint8_t qualifier;   // of every header of that group
  int count;           // points under them; -1: every point of the group's layout
  uint8_t iin2 = 0;
};

// Two strings of three jars: 346 analog inputs (past one-octet indexes), 198
// binary inputs, 21 counters, 44 octet strings.
class HeaderFormTest : public Dnp3AppTest, public testing::WithParamInterface<FormCase> {
 protected:
  static Octets Index16(uint16_t i) { return {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)}; }
};

// Joins the parts in order, so that an index list can be written as its header and count followed
// by one two-octet index per part.
Octets Cat(std::initializer_list<Octets> parts) {
  Octets all;
  for (const Octets& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_P(HeaderFormTest, TheResponseTakesTheFormAMasterAccepts) {
  Plant(2, 3);
  const FormCase& c = GetParam();
  QueueConfirms(1, 4);
  ObjectSpec spec{};
  InitObjectSpec(&spec);
  spec.usString = 1;
  // This event must be queued before the READ. It is the single point the group 2 cases expect,
  // even where CountEvents asks for up to five.
  AddEvent(ptrDNP3EventQueue1, &spec, 10, AlarmState::heCommonHI, 1);
  Octets app = {0x01};
  app.insert(app.end(), c.request.begin(), c.request.end());
  auto fragments = Ask(app, 0);
  ASSERT_FALSE(fragments.empty());
  // The qualifier is the third octet, behind group and variation. Reading just this one is enough
  // because each case has a single object header.
  const int requestQualifier = c.request.size() > 2 ? c.request[2] : 0;
  int points = 0;
  for (const Fragment& f : fragments) {
    EXPECT_TRUE(f.decoded);
    for (const DnpObject& o : f.objects) {
      EXPECT_TRUE(MasterAccepts(requestQualifier, o)) << "group " << o.group << " qualifier " << o.qualifier;
      if (o.group != c.group) continue;
      EXPECT_EQ(o.qualifier, c.qualifier) << o.index;
      // Points are counted over all fragments, since a long answer such as the 346 analog inputs
      // may be spread over several.
      ++points;
    }
  }
  const IndexSpec* layout = IndexSpecOfGroup(c.group);
  // Indexes start at 0, so the highest one plus 1 is the number of points: 345 gives 346. A group
  // without a layout has to state its count in the case.
  const int every = layout != nullptr ? static_cast<int>(layout->uiHighestDnpIndex + 1) : 0;
  EXPECT_EQ(points, c.count < 0 ? every : c.count);
  // The mask keeps the function, object and parameter error bits, so other indications in the
  // octet cannot fail a case. Only the last fragment is looked at.
  EXPECT_EQ(fragments.back().iin2() & 0x07, c.iin2);
}

const Octets kClass0 = {0x3C, 0x01, 0x06};

// Ranges and counts are answered with one-octet start and stop (0x00) while the indexes fit,
// otherwise with two-octet ones (0x01): a count of 5 analogs ends at index 4, but 0x2C, 1 is 300
// and ends at 299. Index lists get their own qualifier back. Two-octet numbers are low octet
// first, so 0x59, 1 is 345, the last analog input. Where the count is 0, the qualifier column is
// not compared.
INSTANTIATE_TEST_SUITE_P(
    Forms, HeaderFormTest,
    testing::Values(
        FormCase{"Class0Binary", kClass0, 1, 0x00, -1}, FormCase{"Class0Analog", kClass0, 30, 0x01, -1},
        FormCase{"Class1Events", {0x3C, 0x02, 0x06}, 2, 0x28, 1},
        FormCase{"AllBinary", {0x01, 0x02, 0x06}, 1, 0x00, -1},
        FormCase{"AllPackedBinary", {0x01, 0x01, 0x06}, 1, 0x00, -1},
        FormCase{"AllCounters", {0x14, 0x01, 0x06}, 20, 0x00, -1},
        FormCase{"AllAnalog", {0x1E, 0x02, 0x06}, 30, 0x01, -1},
        FormCase{"AllOctetStrings", {0x6E, 0x00, 0x06}, 110, 0x00, -1},
        FormCase{"AllEvents", {0x02, 0x02, 0x06}, 2, 0x28, 1},
        FormCase{"AllIndications", {0x50, 0x01, 0x06}, 80, 0x00, 16},
        FormCase{"RangeBinary8", {0x01, 0x02, 0x00, 5, 9}, 1, 0x00, 5},
        FormCase{"RangeBinary16", {0x01, 0x02, 0x01, 5, 0, 9, 0}, 1, 0x00, 5},
        FormCase{"RangeCounters", {0x14, 0x02, 0x00, 0, 3}, 20, 0x00, 4},
        FormCase{"RangeAnalog8", {0x1E, 0x02, 0x00, 0, 9}, 30, 0x00, 10},
        FormCase{"RangeAnalog16", {0x1E, 0x01, 0x01, 0x2C, 1, 0x31, 1}, 30, 0x01, 6},
        FormCase{"RangeOctetStrings", {0x6E, 0x00, 0x01, 0, 0, 5, 0}, 110, 0x00, 6},
        FormCase{"RangeIndications", {0x50, 0x01, 0x00, 7, 7}, 80, 0x00, 1},
        FormCase{"CountAnalog8", {0x1E, 0x02, 0x07, 5}, 30, 0x00, 5},
        FormCase{"CountAnalog16", {0x1E, 0x02, 0x08, 0x2C, 1}, 30, 0x01, 300},
        FormCase{"CountCounters", {0x14, 0x01, 0x07, 3}, 20, 0x00, 3},
        FormCase{"CountOctetStrings", {0x6E, 0x00, 0x07, 2}, 110, 0x00, 2},
        FormCase{"CountEvents", {0x02, 0x01, 0x07, 5}, 2, 0x28, 1},
        FormCase{"IndexListAnalog8", {0x1E, 0x02, 0x17, 2, 4, 60}, 30, 0x17, 2},
        FormCase{"IndexListAnalog16", Cat({{0x1E, 0x02, 0x28, 2, 0}, {4, 0}, {0x2C, 1}}), 30, 0x28, 2},
        FormCase{"IndexListCounters", {0x14, 0x01, 0x17, 1, 2}, 20, 0x17, 1},
        FormCase{"IndexListOctetStrings", {0x6E, 0x00, 0x28, 1, 0, 1, 0}, 110, 0x28, 1},
        FormCase{"SizedOctetString", {0x6E, 0x00, 0x5B, 1}, 110, 0x5B, 1},
        // The highest index of each layout is served; the one past it is not.
        FormCase{"IndexListAnalogHighest", {0x1E, 0x02, 0x28, 1, 0, 0x59, 1}, 30, 0x28, 1},
        FormCase{"IndexListAnalogPastHighest", {0x1E, 0x02, 0x28, 1, 0, 0x5A, 1}, 30, 0x28, 0, kIIN2ParameterError},
        FormCase{"IndexListCountersHighest", {0x14, 0x01, 0x17, 1, 20}, 20, 0x17, 1},
        FormCase{"IndexListOctetStringsHighest", {0x6E, 0x00, 0x17, 1, 43}, 110, 0x17, 1},
        FormCase{"RangeAnalogHighest", {0x1E, 0x02, 0x01, 0x59, 1, 0x59, 1}, 30, 0x01, 1},
        FormCase{"RangeAnalogPastHighest", {0x1E, 0x02, 0x01, 0x5A, 1, 0x5A, 1}, 30, 0x01, 0, kIIN2ParameterError},
        FormCase{"RangeBinaryHighest", {0x01, 0x02, 0x00, 197, 197}, 1, 0x00, 1},
        FormCase{"StartAfterStopAnalog", {0x1E, 0x02, 0x00, 9, 5}, 30, 0x00, 0, kIIN2ParameterError},
        FormCase{"StartAfterStopBinary", {0x01, 0x02, 0x01, 9, 0, 5, 0}, 1, 0x00, 0, kIIN2ParameterError},
        FormCase{"StartAfterStopIndications", {0x50, 0x01, 0x00, 9, 5}, 80, 0x00, 0, kIIN2ParameterError},
        FormCase{"CountBinaryRefused", {0x01, 0x02, 0x07, 5}, 1, 0x00, 0, kIIN2ParameterError},
        FormCase{"IndexListBinaryRefused", {0x01, 0x02, 0x17, 1, 4}, 1, 0x00, 0, kIIN2ParameterError},
        FormCase{"IndicationsPastIin2", {0x50, 0x01, 0x00, 0, 16}, 80, 0x00, 0, kIIN2ParameterError},
        FormCase{"IndicationsByCount", {0x50, 0x01, 0x07, 1}, 80, 0x00, 0, kIIN2ObjectUnknown}),
    [](const testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

}  // namespace
