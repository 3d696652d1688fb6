// Reading DNP3 object headers and values from a request, and writing them
// into a response chain. Every read is bounded by what the request holds: a
// read that would run past it consumes nothing, yields 0 and leaves
// kResultRequestShort in the request's usError.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Dnp3Classes.h"
#include "Dnp3Context.h"
#include "MessageBuffer.h"

// Result codes of the codec.
constexpr uint16_t kResultBadRange = 41;
constexpr uint16_t kResultVirtualRange = 42;
constexpr uint16_t kResultNoBuffer = 43;
constexpr uint16_t kResultHeaderShort = 45;
constexpr uint16_t kResultUnknownType = 47;
constexpr uint16_t kResultBadHeader = 48;
constexpr uint16_t kResultBadBit = 51;
constexpr uint16_t kResultMissing = 64;
// A request that ends inside a field: handled as an undecodable header
// (parameter error to the master).
constexpr uint16_t kResultRequestShort = kResultBadHeader;

// A last buffer holding this many octets gets a successor before more is
// appended, so a value or a text of up to 99 octets never straddles two.
constexpr uint16_t kSuccessorFrom = 1949;
constexpr uint16_t kBitClose = 32766;  // LoadValue bit value that closes a part-filled octet

struct DnpObjectHeader {
  uint8_t ucGroup;
  uint8_t ucVariation;
  uint8_t ucQualifier;
  uint8_t ucObjectPrefixCode;
  uint8_t ucRangeSpecifierCode;
  uint32_t uiStartIndex;
  uint32_t uiStopIndex;
  uint32_t uiObjectCount;
};

// Prepares a request fragment for reading behind its two-octet application
// header.
void StartReading(MessageBuffer* request, uint16_t offset);
// Octets the request still holds behind its cursor.
uint16_t RequestOctetsLeft(const MessageBuffer* request);

uint8_t UnloadByte(MessageBuffer* request);
uint16_t UnloadInt(MessageBuffer* request);
uint32_t UnloadLong(MessageBuffer* request);
uint64_t UnloadInt48(MessageBuffer* request);
uint16_t UnloadOctetString(MessageBuffer* request, uint8_t* destination, uint16_t length);
uint16_t UnloadDnpObjectHeader(MessageBuffer* request, DnpObjectHeader* header);
uint16_t UnloadRange(MessageBuffer* request, DnpObjectHeader* header);
uint32_t UnloadIndex(MessageBuffer* request, uint8_t prefixCode, uint32_t previous);
uint32_t UnloadValue(MessageBuffer* request, uint8_t variation);
// A device attribute: a text (at most textCapacity-1 octets kept, always
// terminated; the rest of it is passed over) or a number.
uint16_t UnloadAttribute(MessageBuffer* request, char* text, size_t textCapacity, uint32_t* value);
uint16_t PeekAtTheNextGroup(const MessageBuffer* request);

uint16_t LoadValue(MessageBuffer* response, uint64_t value, int octets);
uint16_t LoadString(MessageBuffer* response, const char* text, uint16_t length);
uint8_t* GetValuePointer(MessageBuffer* response, int octets);
uint16_t LoadDnpObjectHeader(MessageBuffer* response, DnpObjectHeader* header);
uint16_t LoadGroupAndVariation(MessageBuffer* response, const DnpObjectHeader* header);
uint16_t LoadQualifier(MessageBuffer* response, DnpObjectHeader* header);
uint16_t LoadRange(MessageBuffer* response, DnpObjectHeader* header);
uint16_t LoadObjectPrefix(MessageBuffer* response, uint8_t prefixCode, uint32_t index, uint32_t size);
uint16_t ReLoadRange(DNP3connectionContext* context, MessageBuffer* response, DnpObjectHeader* header);

void ReLoadByte(uint8_t* at, uint8_t value);
void ReloadShort(uint8_t* at, uint16_t value);
void ReloadInt(uint8_t* at, uint32_t value);
uint8_t GetChar(const uint8_t* at);
uint16_t GetShort(const uint8_t* at);
uint32_t GetInt(const uint8_t* at);

void InitDnpObjectHeader(DnpObjectHeader* header);
void CloneDnpObjectHeader(DnpObjectHeader* destination, const DnpObjectHeader* source);
DNP3Class VariationToClass(uint8_t variation);
void SetObjectClassByGroup(ClassTable* table, int entries, DNP3Class cl);
void ControlEventsByClass(ClassTable* table, int entries, DNP3Class cl, DNP3ClassAlarm alarm);

// Console dumps.
void DisplayDnpObjectHeader(const DnpObjectHeader* header, const char* title);
void DisplayDNP3Error(const char* message, int flag, int value);
