// Record layouts are pinned by static_asserts in the headers; these tests cover
// what a compile-time check cannot: how a record behaves as raw bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "BatteryObjects.h"
#include "RemoteObjects.h"

namespace {

// Records are copied byte for byte into files and shared memory.
static_assert(std::is_trivially_copyable_v<VtlBatJarDefinations>);
static_assert(std::is_trivially_copyable_v<VtlQuorvelGroupDefinations>);
static_assert(std::is_standard_layout_v<VtlBatStringDefinations>);

TEST(ObjectRecordsTest, MarkersLieLittleEndianAtTheRecordStart) {
  struct Case {
    const unsigned char* bytes;
    uint8_t lo, hi;
  };
  VtlBatStringDefinations s{};
  s.usVtlBatStringInitialized = kVtlBatStringMarker;
  VtlBatBankDefinations b{};
  b.usVtlBatBankInitialized = kVtlBatBankMarker;
  VtlQuorvelGroupDefinations g{};
  g.usInitialized = kVtlQuorvelGroupMarker;
  EntityPhyDefinations e{};
  e.usEntityPhysicalInitialized = kEntityPhysicalMarker;
  const Case cases[] = {
      {reinterpret_cast<const unsigned char*>(&s), 0xC6, 0xCC},
      {reinterpret_cast<const unsigned char*>(&b), 0xEA, 0xAE},
      {reinterpret_cast<const unsigned char*>(&g), 0xA7, 0x7A},
      {reinterpret_cast<const unsigned char*>(&e), 0xAB, 0xAB},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.bytes[0], c.lo);
    EXPECT_EQ(c.bytes[1], c.hi);
  }
}

// A deleted group is filled with 0xFF: both of its markers must then fail.
TEST(ObjectRecordsTest, FilledGroupCarriesNoMarker) {
  VtlQuorvelGroupDefinations g;
  std::memset(&g, 0xFF, sizeof g);
  EXPECT_NE(g.usInitialized, kVtlQuorvelGroupMarker);
  EXPECT_NE(g.usPwrUpInitialized, kVtlQuorvelGroupMarker);
}

TEST(ObjectRecordsTest, NoReadingSentinelsFitTheirFields) {
  VtlBatJarDefinations j{};
  j.sVtlBatJarTemperature = static_cast<int16_t>(kNoReading16);
  j.usVtlBatJarSensorStatus = static_cast<uint16_t>(JarSensorStatus::noReading);
  EXPECT_EQ(j.sVtlBatJarTemperature, 32100);
  EXPECT_EQ(j.usVtlBatJarSensorStatus, kNoReading16);
  VtlBatVirtualStringDefinations v{};
  v.ucVtlBatVirtualStringStateOfHealth = kNoReading8;
  EXPECT_EQ(v.ucVtlBatVirtualStringStateOfHealth, 250);
  EXPECT_EQ(kNoReading32, 0x7FFFFFF8u);
}

TEST(ObjectRecordsTest, CompositeEntityIdentifiers) {
  EXPECT_EQ(SubstringEntityID(3, 2), 302);
  EXPECT_EQ(JarEntityID(2, 40), 2 * 256 + 40);
  EXPECT_EQ(kRimEntityBase + 1, 111);
  EXPECT_EQ(kMbiEntityBase + 4, 154);
}

}  // namespace
