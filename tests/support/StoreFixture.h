// The store as a test fixture, and the helpers the store's tests share to
// build OIDs and to count and find what the index tables hold.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>

#include "EntityTable.h"
#include "IndexTable.h"
#include "PropertyRegistration.h"
#include "SharedMemory.h"
#include "SharedSegments.h"

// Every test has the store to itself: ctest runs each one in a fresh IPC
// namespace, where SetUp creates every segment and TearDown destroys them.
// `Base` is the GoogleTest fixture class (a TestWithParam for value tests).
template <typename Base = ::testing::Test>
class StoreFixture : public Base {
 protected:
  void SetUp() override {
    const char* inNamespaces = std::getenv("GN5_IN_NAMESPACES");
    if (inNamespaces == nullptr || std::string(inNamespaces) != "1")
      GTEST_SKIP() << "needs a private IPC namespace (run through platform/in-namespaces)";
    CreateAllSharedMemory();
    attached_ = true;
  }
  void TearDown() override {
    if (attached_) DetachAllSharedMemory(1);
    attached_ = false;
  }

 private:
  bool attached_ = false;
};

using StoreTest = StoreFixture<>;

// ---------------------------------------------------------------------- OIDs

inline OID MakeOid(std::initializer_list<uint16_t> arcs) {
  OID oid{};
  oid.usOIDLength = static_cast<uint16_t>(arcs.size());
  std::copy(arcs.begin(), arcs.end(), oid.usOIDValue);
  return oid;
}

// The vendor's enterprise arcs followed by `relative`.
inline OID Oid(std::initializer_list<uint16_t> relative) {
  OID oid{};
  for (uint16_t arc : kEnterpriseArcs) oid.usOIDValue[oid.usOIDLength++] = arc;
  for (uint16_t arc : relative) oid.usOIDValue[oid.usOIDLength++] = arc;
  return oid;
}

// Jar column `column` of string `string`, jar `jar`.
inline OID JarOid(uint16_t column, uint16_t string, uint16_t jar) {
  return MakeOid({1, 3, 6, 1, 4, 1, 32473, 1, 1, 1, 4, 4, 1, column, string, jar});
}

// SNMP order of two OIDs: the length, then the arcs.
inline bool SnmpIndexLess(const OID& a, const OID& b) {
  if (a.usOIDLength != b.usOIDLength) return a.usOIDLength < b.usOIDLength;
  return std::lexicographical_compare(a.usOIDValue, a.usOIDValue + a.usOIDLength, b.usOIDValue,
                                      b.usOIDValue + b.usOIDLength);
}

// ------------------------------------------------------------------- counting

inline int ActiveRows(IndexColumn* table) {
  int active = 0;
  for (uint16_t row = 0; row < table->usMaximumNumberOfRows; ++row)
    active += IndexRowAt(table, row)->eRowStatus == RowStatus::active;
  return active;
}

// Rows that are not free, whatever their state.
inline int RowsInUse(IndexColumn* table) {
  int n = 0;
  for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) n += IndexRowIsFree(IndexRowAt(table, r)->eRowStatus) ? 0 : 1;
  return n;
}

// Rows of the analog and discrete property tables together.
struct PropertyCount {
  int active = 0;
  int disabled = 0;  // createAndWait
  int inUse = 0;     // not free, in any state
  int total() const { return active + disabled; }
};

// The property rows that register a record of the property array
// `arrayKey`; all of them without one.
inline PropertyCount CountProperties(std::optional<key_t> arrayKey) {
  PropertyCount count;
  for (IndexColumn* table : {ptrAnalogPropertyTable, ptrDiscretePropertyTable}) {
    for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
      const IndexRow* row = IndexRowAt(table, r);
      if (arrayKey && row->kTargetMemoryKey != *arrayKey) continue;
      if (row->eRowStatus == RowStatus::active) ++count.active;
      if (row->eRowStatus == RowStatus::createAndWait) ++count.disabled;
      if (!IndexRowIsFree(row->eRowStatus)) ++count.inUse;
    }
  }
  return count;
}

inline PropertyCount Registered(key_t arrayKey) { return CountProperties(arrayKey); }
inline PropertyCount AllProperties() { return CountProperties(std::nullopt); }

// ------------------------------------------------------------------- finding

// Status of the row registered under `oid` (notInService when none).
inline RowStatus OidStatus(IndexColumn* table, const OID& oid) {
  for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) {
    const IndexRow* row = IndexRowAt(table, r);
    if (IndexRowIsFree(row->eRowStatus) || row->oidIndex.usOIDLength != oid.usOIDLength) continue;
    if (std::equal(oid.usOIDValue, oid.usOIDValue + oid.usOIDLength, row->oidIndex.usOIDValue)) return row->eRowStatus;
  }
  return RowStatus::notInService;
}

inline uint16_t Find(IndexColumn* table, std::initializer_list<uint16_t> key) {
  uint16_t k[3] = {};
  std::copy(key.begin(), key.end(), k);
  return EntityFind(table, k);
}

// Walks an OID table in its logical order; answers the rows met (stopping
// past the capacity, should the order loop) and sets `disorder` to the first
// step that did not go strictly up in SNMP order, -1 when every one did.
inline int WalkOidTable(IndexColumn* table, int* disorder) {
  *disorder = -1;
  int walked = 0;
  const OID* previous = nullptr;
  for (uint16_t row = NextLogicalRow(table, -1); row != kNoRow;
       row = NextLogicalRow(table, static_cast<int16_t>(row))) {
    const OID& oid = IndexRowAt(table, row)->oidIndex;
    if (previous && *disorder < 0 && !SnmpIndexLess(*previous, oid)) *disorder = walked;
    previous = &oid;
    if (++walked > table->usMaximumNumberOfRows) break;
  }
  return walked;
}
