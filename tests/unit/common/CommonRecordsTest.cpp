/*
 * Fills the shared-memory and interface records with their marker constants, copies each record to
 * raw bytes and compares four bytes at a fixed offset with the expected image. A moved field, a
 * changed constant or a different byte order therefore fails the test. The records start zeroed,
 * so a marker that is not at its offset cannot be matched by leftover memory.
 */
#include "CommonMemory.h"
#include "InterfaceRecords.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// Copying with memcpy reads the object representation without aliasing trouble; it requires a
// trivially copyable record.
template <typename Record>
std::vector<uint8_t> Bytes(const Record& record) {
  std::vector<uint8_t> bytes(sizeof(Record));
  std::memcpy(bytes.data(), &record, sizeof(Record));
  return bytes;
}

struct MarkerCase {
  const char* name;
  // An own copy of the record's bytes, so a case does not depend on the record afterwards.
  std::vector<uint8_t> image;
  size_t offset;
  std::array<uint8_t, 4> expected; // as the device stores it, little-endian
};

}  // namespace

// Other programs and stored files find the markers and request codes by byte
// position, so check the record images themselves, not just the constants.
TEST(CommonRecords, MarkersAndRequestsLieAtTheirOffsetsInDeviceByteOrder) {
  CommonVolatileMemory volatileMemory{};
  volatileMemory.initialized = kCommonVolatileMemoryMarker;
  volatileMemory.shutdownRequest = kShutdownRequest;
  volatileMemory.uiControllerResetRequired = kControllerResetRequest;
  volatileMemory.ulc.initialized = kUploadContextMarker;
  volatileMemory.deleteDatabase = kDeleteDatabaseRequest;
  volatileMemory.dnp3TaskInitComplete = kTaskInitComplete;
  CommonNonvolatileMemory nonvolatileMemory{};
  nonvolatileMemory.initialized = kCommonNonvolatileMemoryMarker;
  CommonConstantMemory constantMemory{};
  constantMemory.initialized = kCommonConstantMemoryMarker;
  DNP3SystemDefination system{};
  system.iInitialized = kDNP3SystemDefinationMarker;
  DNP3MasterRecord master{};
  master.iInitialized = kDNP3MasterRecordMarker;
  DNP3EventQueue queue{};
  queue.iInitialized = kDNP3EventQueueMarker;
  DNP3Classes classes{};
  classes.iInitialized = kDNP3ClassesMarker;

  // The lowest byte comes first: the bytes 01 AA AA 10 at offset 224 are the 32-bit value
  // 0x10AAAA01. Values such as 0xDD0000DD read differently only when bytes within a half are
  // swapped, so the uneven ones show the byte order best.
  const MarkerCase cases[] = {
      {"volatile initialized", Bytes(volatileMemory), 0, {0xBB, 0x0B, 0xB0, 0xBB}},
      {"shutdownRequest", Bytes(volatileMemory), 92, {0xAA, 0x00, 0x00, 0xAA}},
      {"uiControllerResetRequired", Bytes(volatileMemory), 224, {0x01, 0xAA, 0xAA, 0x10}},
      {"ulc.initialized", Bytes(volatileMemory), 512, {0x00, 0xAA, 0xAA, 0x00}},
      {"deleteDatabase", Bytes(volatileMemory), 1156, {0xAA, 0x55, 0xAA, 0x55}},
      {"dnp3TaskInitComplete", Bytes(volatileMemory), 1068, {0x00, 0x55, 0x00, 0x55}},
      {"nonvolatile initialized", Bytes(nonvolatileMemory), 0, {0xAA, 0x0A, 0xA0, 0xAA}},
      {"constant initialized", Bytes(constantMemory), 0, {0xCC, 0x0C, 0xC0, 0xCC}},
      {"DNP3 system", Bytes(system), 0, {0xDD, 0x0D, 0xD0, 0xDD}},
      {"DNP3 master", Bytes(master), 0, {0xDD, 0x00, 0x00, 0xDD}},
      {"DNP3 event queue", Bytes(queue), 0, {0xEE, 0x00, 0x00, 0xEE}},
      {"DNP3 classes", Bytes(classes), 0, {0xA5, 0x5A, 0x00, 0x00}},
  };
  for (const MarkerCase& c : cases) {
    // Four bytes are read from the offset, so an offset in the table must lie at least four bytes
    // before the end of its record.
    const std::array<uint8_t, 4> actual = {c.image[c.offset], c.image[c.offset + 1], c.image[c.offset + 2],
                                           c.image[c.offset + 3]};
    EXPECT_EQ(actual, c.expected) << c.name;
  }
}
