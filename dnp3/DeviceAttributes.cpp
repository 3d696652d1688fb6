// Group 0: the outstation's device attributes, one object each, and the
// master's write of its maximum fragment size.
#include <cstring>

#include "ApplicationLayer.h"
#include "CommonMemory.h"
#include "EntityTable.h"
#include "Outstation.h"
#include "PointSources.h"
#include "UpdateCounter.h"

namespace {

constexpr uint8_t kVisibleText = 1;
constexpr uint8_t kUnsigned = 2;
constexpr uint8_t kAttributeList = 254;
constexpr const char* kModel = "VTL-QX-GN5";
constexpr const char* kManufacturer = "Vantrel, LLC";
// Both limits are accepted: 256 and 50000 pass, 255 and 50001 do not. The upper one also fits the
// two octets in which variation 240 is read back.
constexpr uint32_t kFragmentLow = 256;
constexpr uint32_t kFragmentHigh = 50000;

// The attributes in the order variation 254 answers them, with whether a
// master may write them.
struct Attribute {
  uint8_t variation;
  uint8_t property;
};
// Variations 254 and 255 both walk this table, so an entry added here also needs a case in
// SendAttribute, or a read of 254 stops at it with an error. The 1 beside 240 matches the only
// variation HandleGroup0 lets a master write.
constexpr Attribute kAttributes[] = {{240, 1}, {242, 0}, {243, 0}, {245, 0}, {246, 0}, {248, 0}, {250, 0}, {252, 0}};

// Starts an object with range code 0 and the start index alone; the stop index stays 0 from the
// initializer.
uint16_t OpenAttribute(MessageBuffer* response, uint8_t variation, uint32_t start) {
  DnpObjectHeader header{};
  header.ucGroup = 0;
  header.ucVariation = variation;
  header.ucRangeSpecifierCode = 0;
  header.uiStartIndex = start;
  return LoadDnpObjectHeader(response, &header);
}

// The text goes out at a fixed length, padded with zeros: the 10 characters of kModel with length
// 11 end in one zero octet. At most 63 characters are copied, and length must not exceed the 64
// octets of value.
uint16_t TextAttribute(MessageBuffer* response, uint8_t variation, uint32_t start, const char* text, size_t capacity,
                       uint8_t length) {
  char value[64] = {};
  std::memcpy(value, text, strnlen(text, capacity < sizeof value - 1 ? capacity : sizeof value - 1));
  uint16_t result = OpenAttribute(response, variation, start);
  if (result == 0) result = LoadValue(response, kVisibleText, 1);
  if (result == 0) result = LoadValue(response, length, 1);
  if (result == 0) result = LoadString(response, value, length);
  return result;
}

uint16_t SendAttribute(DNP3connectionContext* c, MessageBuffer* response, uint8_t variation, uint32_t start) {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  switch (variation) {
    case 240: {
      const DNP3MasterRecord* master = MasterRecordOf(c);
      uint16_t result = OpenAttribute(response, variation, start);
      if (result == 0) result = LoadValue(response, kUnsigned, 1);
      if (result == 0) result = LoadValue(response, 2, 1);
      // The mask keeps the value within the two octets announced just before; a connection without
      // a master record reads 0.
      if (result == 0) result = LoadValue(response, master != nullptr ? master->uiMaxAppTxFragmentSize & 0xFFFF : 0, 2);
      return result;
    }
    case 242: return TextAttribute(response, variation, start, kDnp3Version, 12, 12);
    case 243:
    case 250: return TextAttribute(response, variation, start, kModel, 11, 11);
    case 245: {
      const char* location = ptrVtlBatAgentObjects != nullptr ? ptrVtlBatAgentObjects->cVtlBatLocation : "";
      return TextAttribute(response, variation, start, location, 36, 36);
    }
    case 246: {
      // The first record of the entity table.
      const uint16_t row = ptrEntPhysicalTableIndex != nullptr ? NextLogicalRow(ptrEntPhysicalTableIndex, -1) : kNoRow;
      const char* alias = row != kNoRow && ptrEntityPhyObjects != nullptr ? ptrEntityPhyObjects[row].entPhysicalAlias : "";
      return TextAttribute(response, variation, start, alias, 36, 36);
    }
    case 248: {
      const char* mac = cvm != nullptr ? reinterpret_cast<const char*>(cvm->mac_str) : "";
      return TextAttribute(response, variation, start, mac, 18, 18);
    }
    case 252: return TextAttribute(response, variation, start, kManufacturer, 36, 36);
    // Reached for a single read of a variation not listed above.
    default: return kResultHeaderShort;
  }
}

uint16_t SendAttributeList(MessageBuffer* response) {
  DnpObjectHeader header{};
  header.ucGroup = 0;
  header.ucVariation = 255;
  header.ucObjectPrefixCode = 1;
  header.ucRangeSpecifierCode = 7;
  header.uiObjectCount = 1;
  uint16_t result = LoadDnpObjectHeader(response, &header);
  if (result == 0) result = LoadValue(response, 0, 1);  // index
  if (result == 0) result = LoadValue(response, kAttributeList, 1);
  // The length octet counts two octets for each table entry: 8 entries give 16.
  if (result == 0) result = LoadValue(response, 2 * std::size(kAttributes), 1);
  for (const Attribute& a : kAttributes) {
    if (result == 0) result = LoadValue(response, a.variation, 1);
    if (result == 0) result = LoadValue(response, a.property, 1);
  }
  return result;
}

uint16_t WriteFragmentSize(DNP3connectionContext* c, MessageBuffer* response, MessageBuffer* request) {
  uint32_t value = 0;
  // A text cannot be taken: without a place for one the codec refuses it.
  const uint16_t result = UnloadAttribute(request, nullptr, 0, &value);
  if (result != 0) return result;
  if (value < kFragmentLow || value > kFragmentHigh) {
    // An out-of-range size is reported through IIN2 while the handler returns 0, so it does not
    // count as a failed parse.
    SetIIN2(c, response, kIIN2ObjectUnknown);
    return 0;
  }
  DNP3MasterRecord* master = MasterRecordOf(c);
  // Writing the size already held does not raise the update counter.
  if (master != nullptr && master->uiMaxAppTxFragmentSize != value) {
    master->uiMaxAppTxFragmentSize = value;
    RaiseUpdateCounter(master->usDnp3UpdateRequired);
  }
  return 0;
}

}  // namespace

uint16_t HandleGroup0(DNP3connectionContext* context, MessageBuffer*& response, MessageBuffer* request,
                      uint8_t function, DnpObjectHeader* header) {
  if (function == kFnWrite) {
    if (header->ucVariation != 240) return kResultVariationRefused;
    return WriteFragmentSize(context, response, request);
  }
  if (function != kFnRead) return kResultUnknownGroup;
  // Range codes 0 to 2 carry start and stop indexes; with any other code the answer starts at
  // index 0.
  const uint32_t start = header->ucRangeSpecifierCode <= 2 ? header->uiStartIndex : 0;
  if (header->ucVariation == 254) {
    // Each attribute gets its own object header, and the first failure ends the loop with the
    // earlier attributes already loaded in the response.
    for (const Attribute& a : kAttributes) {
      const uint16_t result = SendAttribute(context, response, a.variation, start);
      if (result != 0) return result;
    }
    return 0;
  }
  if (header->ucVariation == 255) return SendAttributeList(response);
  return SendAttribute(context, response, header->ucVariation, start);
}
