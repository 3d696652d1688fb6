// The DNP3 application layer of the outstation: request dispatch, response
// headers and internal indications, the group handlers and the walks that
// report every point of a group.
#pragma once
#include <atomic>
#include <cstdint>

#include "Dnp3Classes.h"
#include "Dnp3Context.h"
#include "MessageBuffer.h"
#include "ObjectCodec.h"

// Result codes beside the codec's (ObjectCodec.h). Only the IIN bits they
// set leave the outstation.
constexpr uint16_t kResultNotServed = 16;          // function or point not served
constexpr uint16_t kResultVariationRefused = 46;
constexpr uint16_t kResultUnknownGroup = 49;       // also a function a group does not serve
constexpr uint16_t kResultBadIndication = 50;      // group 80 write of another index
constexpr uint16_t kResultNotBinary = 52;
constexpr uint16_t kResultNoEvent = 53;
constexpr uint16_t kResultNoString = 60;
constexpr uint16_t kResultNoJar = 61;
constexpr uint16_t kResultNoController = 62;
constexpr uint16_t kResultNotAtLevel = 63;
// A non-final fragment went unconfirmed, or the master sent a new request
// instead of the confirmation: the rest of the response is not built.
constexpr uint16_t kResultAbandoned = 70;

// Application function codes.
enum AppFunction : uint8_t {
  kFnConfirm = 0, kFnRead = 1, kFnWrite = 2, kFnColdRestart = 13, kFnWarmRestart = 14, kFnEnableUnsolicited = 20,
  kFnDisableUnsolicited = 21, kFnAssignClass = 22, kFnDelayMeasure = 23, kFnRecordCurrentTime = 24,
  kFnResponse = 129,
};

// Application control octet.
constexpr uint8_t kAppFir = 0x80;
constexpr uint8_t kAppFin = 0x40;
constexpr uint8_t kAppCon = 0x20;
constexpr uint8_t kAppUns = 0x10;
constexpr uint8_t kAppSeqMask = 0x0F;

// Internal indications set by the outstation.
constexpr uint8_t kIIN1Broadcast = 0x01;
constexpr uint8_t kIIN1ClassBits = 0x0E;
constexpr uint8_t kIIN1DeviceTrouble = 0x40;
constexpr uint8_t kIIN2EventOverflow = 0x08;
constexpr uint8_t kIIN2RequestBits = 0x07;  // describe one request only

// Objects of one walk never go past this index.
constexpr uint32_t kWalkIndexLimit = 40000;
// Events one class contributes to one response, at most.
constexpr int kEventsPerClass = 51;
// The delay a restart announces, in seconds.
constexpr uint16_t kRestartDelaySeconds = 60;

// Process-wide flags of the layer, shared by the connection threads.
extern std::atomic<uint16_t> usStartupMessageComplete;
extern std::atomic<uint16_t> usUnsolicitedRespMasterEnabled;
extern std::atomic<uint8_t> ucUnSolAppSeq;

using GroupHandler = uint16_t (*)(DNP3connectionContext* context, MessageBuffer*& response, MessageBuffer* request,
                                  uint8_t function, DnpObjectHeader* header);

MessageBuffer* LoadApplicationHeader(DNP3connectionContext* context, uint8_t sequence, uint8_t function);
uint16_t DecodeObject(DNP3connectionContext* context, MessageBuffer*& response, MessageBuffer* request,
                      uint8_t function);
// Sets IIN2 bits in the connection and in the response.
void SetIIN2(DNP3connectionContext* context, MessageBuffer* response, uint8_t bits);
// The master record of the connection, or null.
DNP3MasterRecord* MasterRecordOf(const DNP3connectionContext* context);
// Octets a fragment for this master may hold.
uint32_t FragmentLimit(const DNP3connectionContext* context);
// Brings the class bits of the response's IIN1 in line with the queues now,
// as the connection's master sees them.
void RefreshClassBits(const DNP3connectionContext* context, MessageBuffer* response);

uint16_t HandleGroup0(DNP3connectionContext*, MessageBuffer*&, MessageBuffer*, uint8_t, DnpObjectHeader*);
uint16_t HandleGroup1(DNP3connectionContext*, MessageBuffer*&, MessageBuffer*, uint8_t, DnpObjectHeader*);
uint16_t HandleGroup2(DNP3connectionContext*, MessageBuffer*&, MessageBuffer*, uint8_t, DnpObjectHeader*);
uint16_t HandleGroup20(DNP3connectionContext*, MessageBuffer*&, MessageBuffer*, uint8_t, DnpObjectHeader*);
uint16_t HandleGroup30(DNP3connectionContext*, MessageBuffer*&, MessageBuffer*, uint8_t, DnpObjectHeader*);
uint16_t HandleGroup50(DNP3connectionContext*, MessageBuffer*&, MessageBuffer*, uint8_t, DnpObjectHeader*);
uint16_t HandleGroup60(DNP3connectionContext*, MessageBuffer*&, MessageBuffer*, uint8_t, DnpObjectHeader*);
uint16_t HandleGroup80(DNP3connectionContext*, MessageBuffer*&, MessageBuffer*, uint8_t, DnpObjectHeader*);
uint16_t HandleGroup110(DNP3connectionContext*, MessageBuffer*&, MessageBuffer*, uint8_t, DnpObjectHeader*);

// One data header of ASSIGN CLASS (its index prefixes consumed) under the
// class of the group 60 header before it, or under none (`cl` null). The
// group 30 points a master may assign take the class; any point the header
// names that is left in another class sets IIN2 object unknown.
uint16_t AssignClassData(DNP3connectionContext* context, MessageBuffer* response, MessageBuffer* request,
                         const DnpObjectHeader* data, const DNP3Class* cl);

// The walks of every point of a group (class polls and qualifier 0x06).
uint16_t SendAllGroup1Objects(DNP3connectionContext* context, MessageBuffer*& response, DNP3Class cl,
                              uint8_t variation);
uint16_t SendAllGroup20Objects(DNP3connectionContext* context, MessageBuffer*& response, DNP3Class cl,
                               uint8_t variation);
uint16_t SendAllGroup30Objects(DNP3connectionContext* context, MessageBuffer*& response, DNP3Class cl,
                               uint8_t variation);
uint16_t SendAllGroup110Objects(DNP3connectionContext* context, MessageBuffer*& response, DNP3Class cl,
                                uint8_t variation);
// The waiting events of the classes asked for, under one group 2 header.
uint16_t SendEventObjects(DNP3connectionContext* context, MessageBuffer*& response, const DNP3Class* classes,
                          int classCount, uint8_t variation, uint32_t maxEvents);

// Point values (appended under `header` in the current fragment, or stored
// for a write).
uint16_t HandleAnalogInputValue(DNP3connectionContext* context, MessageBuffer* response, uint8_t function,
                                DNP3Class cl, uint32_t index, DnpObjectHeader* header, int32_t value);
uint16_t HandleCounterValue(DNP3connectionContext* context, MessageBuffer* response, uint8_t function, DNP3Class cl,
                            uint32_t index, DnpObjectHeader* header, int32_t value);
uint16_t HandleOctetStringValue(DNP3connectionContext* context, MessageBuffer* response, uint8_t function,
                                DNP3Class cl, uint32_t index, DnpObjectHeader* header, MessageBuffer* request);
uint16_t HandleBinaryValue(DNP3connectionContext* context, MessageBuffer* response, uint8_t function, DNP3Class cl,
                           uint32_t index, DnpObjectHeader* header);
// An event already taken from its queue.
uint16_t LoadBinaryEvent(MessageBuffer* response, DnpObjectHeader* header, const ObjectSpec* event);
uint16_t LoadAnalogInputVariation(MessageBuffer* response, uint8_t variation, int32_t value, uint8_t flags);
uint16_t LoadCounterVariation(MessageBuffer* response, uint8_t variation, int32_t value, uint8_t flags);
uint16_t LoadBinaryVariation(MessageBuffer* response, uint8_t group, uint8_t variation, int value, uint8_t flags,
                             uint32_t eventTime);
// Octets one object of the group and variation takes (prefix excluded).
uint16_t ObjectOctets(uint8_t group, uint8_t variation);
