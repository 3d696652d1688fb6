// Groups 1 and 2: binary inputs (a string or jar in a state, an alarm level
// of one of its properties) and the binary-input events the alarm engine
// queued.
#include <algorithm>
#include <atomic>

#include "ApplicationLayer.h"
#include "Console.h"
#include "Dnp3EventQueue.h"
#include "Dnp3MapFile.h"
#include "IndexLayout.h"
#include "MasterBindings.h"
#include "PointSources.h"
#include "PointWalk.h"

namespace {

// Answers reads of binary inputs and of their queued events by turning each into a walk that
// appends objects to the response. For a static read, each index is resolved through the group 1
// layout to a string or jar object, whose value is worked out from its live data at that moment
// and encoded as a packed bit or a flag octet. An event read takes entries from the class queues
// instead and encodes the value and time stored with them. Event reads also record in the
// connection which sequence number and class the master has to confirm.
constexpr uint8_t kOnline = 0x01;
constexpr uint8_t kEventQualifier = 0x28;    // 2-octet count, 2-octet index before each object
constexpr uint8_t kIndexPrefixOctets = 2;

// The analog alarm levels HIHI, HI, LO, LOLO of objects base to base + 3.
constexpr cas kLevels[4] = {cas::casHIHI, cas::casHI, cas::casLO, cas::casLOLO};

// Value of string object n; -1 when the object is not served.
int StringPoint(const StringSource& s, uint16_t n) {
  const uint16_t status = s.isVirtual ? s.vstring->usVtlBatVirtualStringStatus : s.string->usVtlBatStringStatus;
  // Objects 0 to 9 each stand for one status code, two above the object number: with status 5 only
  // object 3 reads 1, and with status 0 or 1 all ten read 0. The tests below rely on their order,
  // since each subtracts the base of its own block of numbers.
  if (n <= 9) return status == n + 2 ? 1 : 0;
  if (n <= 13) return InAnalogState(s.voltage, kLevels[n - 10]);
  if (n <= 17) return InAnalogState(s.current, kLevels[n - 14]);
  if (n <= 21) return InAnalogState(s.rippleCurrent, kLevels[n - 18]);
  // A missing source reads 0, not -1: the object is still served, it is just not in alarm.
  if (n == 22) return s.sensorCom != nullptr ? InDiscreteAlarm(s.sensorCom->enumDiscreteAlarmState) : 0;
  if (n == 23) {
    const uint16_t sensor = SensorEntityRow(s);
    return sensor != kNoRow && ptrVtlEntityComStatusDP != nullptr
               ? InDiscreteAlarm(ptrVtlEntityComStatusDP[sensor].enumDiscreteAlarmState)
               : 0;
  }
  if (n == 24) return s.dischargeStatus != nullptr ? InDiscreteAlarm(s.dischargeStatus->enumDiscreteAlarmState) : 0;
  if (n <= 28) return InAnalogState(s.dischargeCurrent, kLevels[n - 25]);
  if (n <= 32) return InAnalogState(s.jarVoltageDelta, kLevels[n - 29]);
  return -1;
}

int JarPoint(const JarSource& j, uint16_t n) {
  // Jars have six status objects, 0 to 5, for status codes 2 to 7.
  if (n <= 5) return j.jar->usVtlBatJarSensorStatus == n + 2 ? 1 : 0;
  if (n <= 9) return InAnalogState(j.voltage, kLevels[n - 6]);
  if (n <= 13) return InAnalogState(j.temperature, kLevels[n - 10]);
  if (n <= 17) return InAnalogState(j.admittanceChange, kLevels[n - 14]);
  if (n <= 21) {
    // The first, third, fourth and fifth valid values of the level.
    static constexpr int kValue[4] = {0, 2, 3, 4};
    // The level picks a value that is not simply its offset: object 19 gives kValue[1], so
    // dvValues[2] is read and dvValues[1] is never used.
    return j.electrolyte != nullptr ? InDiscreteAlarm(j.electrolyte->dvValues[kValue[n - 18]].enumDiscreteAlarmState)
                                    : 0;
  }
  return -1;
}

}  // namespace

uint16_t ObjectOctets(uint8_t group, uint8_t variation) {
  switch (group) {
    case 1: return 1;
    // Seven octets are the flag octet and the six-octet time that LoadBinaryVariation writes; the
    // two must stay in step, because the event walk plans its room with this number.
    case 2: return variation == 2 ? 7 : 1;
    case 20:
      return variation == 1 ? 5 : variation == 2 ? 3 : variation == 5 ? 4 : 2;
    case 30:
      return variation == 1 ? 5 : variation == 2 ? 3 : variation == 3 ? 4 : 2;
    // The variation of an octet string is its length, so it serves as the size directly; 0 counts
    // as 32.
    case 110: return variation == 0 ? 32 : variation;
    default: return 0;
  }
}

uint16_t LoadBinaryVariation(MessageBuffer* response, uint8_t group, uint8_t variation, int value, uint8_t flags,
                             uint32_t eventTime) {
  if (group != 1 && group != 2) return kResultNotBinary;
  // Only packed bits carry a bit position from one object to the next; everything else begins on a
  // whole octet.
  if (variation != 1 || group != 1) response->usBitCount = 0;
  // The state goes in bit 7 above the flags: an online point gives 0x81 when set and 0x01 when
  // clear. The mask keeps the flags out of the state bit.
  const uint8_t octet = static_cast<uint8_t>(value * 0x80 + (flags & 0x7F));
  if (group == 1 && variation == 1) return LoadValue(response, static_cast<uint64_t>(value), 0);
  if (variation == 0) return 0;
  if (group == 1 && variation == 2) return LoadValue(response, octet, 1);
  if (group == 2 && variation == 1) return LoadValue(response, octet, 1);
  if (group == 2 && variation == 2) {
    const uint16_t result = LoadValue(response, octet, 1);
    // Event times go out in milliseconds; the product needs 64 bits.
    return result != 0 ? result : LoadValue(response, static_cast<uint64_t>(eventTime) * 1000u, 6);
  }
  return kResultUnknownType;
}

// The value is settled before the prefix or object is loaded, so a point refused on the way leaves
// no octets of its own in the response.
uint16_t HandleBinaryValue(DNP3connectionContext* context, MessageBuffer* response, uint8_t function, DNP3Class cl,
                           uint32_t index, DnpObjectHeader* header) {
  (void)cl;
  if (function != kFnRead) return kResultNotServed;
  IndexSpec* layout = ptrIndexSpecGroup1;
  if (layout == nullptr || layout->uiHighestDnpIndex == kDnp3NoBlock || index > layout->uiHighestDnpIndex)
    return kResultNotAtLevel;
  ObjectSpec spec{};
  InitObjectSpec(&spec);
  uint16_t result = static_cast<uint16_t>(IndexToRows(context, response, index, layout, &spec));
  if (result != 0) return result;
  if (spec.usUnitObjectNum != kDNP3NoObject) return kResultNoJar;  // group 1 has no site points
  int value = -1;
  // Jar 0 means the index belongs to the string itself, not to one of its jars.
  if (spec.usJar != 0) {
    JarSource jar{};
    // Object numbers above 100 are refused here; 22 to 100 reach JarPoint, come back as -1 and set
    // the parameter error indication below.
    if (!JarOf(spec, &jar) || spec.usJarObjectNum > 100) return kResultNoJar;
    value = JarPoint(jar, spec.usJarObjectNum);
  } else {
    StringSource string{};
    if (!StringOf(spec, &string)) return kResultNoString;
    if (spec.usStringObjectNum == kDNP3Unmapped || spec.usStringObjectNum == kDNP3NoObject) return kResultNoJar;
    value = StringPoint(string, spec.usStringObjectNum);
  }
  if (value < 0) {
    SetIIN2(context, response, kIIN2ParameterError);
    return kResultNotAtLevel;
  }
  // Start-stop headers have prefix code 0, as the index follows from the object's position in the
  // range.
  if (header->ucObjectPrefixCode != 0) {
    result = LoadObjectPrefix(response, header->ucObjectPrefixCode, index, 0);
    if (result != 0) return result;
  }
  result = LoadBinaryVariation(response, 1, header->ucVariation, value, kOnline, 0);
  // Counted only after a successful load, so that the header's count matches the objects behind
  // it.
  if (result == 0) ++header->uiObjectCount;
  return result;
}

uint16_t LoadBinaryEvent(MessageBuffer* response, DnpObjectHeader* header, const ObjectSpec* event) {
  uint16_t result = LoadObjectPrefix(response, header->ucObjectPrefixCode, event->uiIndex, 0);
  if (result == 0) result = LoadBinaryVariation(response, 2, header->ucVariation, event->iValue, kOnline,
                                                event->uiEventTime);
  if (result == 0) ++header->uiObjectCount;
  return result;
}

namespace {

// Binary inputs [first, last] under start-stop headers: packed bits, or
// flags (a point that cannot be produced offline).
uint16_t ReadBinaryRange(DNP3connectionContext* context, MessageBuffer*& response, DNP3Class cl, bool packed,
                         uint32_t first, uint32_t last, bool explicitRead) {
  const IndexSpec* layout = ptrIndexSpecGroup1;
  const uint32_t highest = layout == nullptr ? kDnp3NoBlock : layout->uiHighestDnpIndex;
  PointWalk walk;
  // The qualifier is chosen for the last index that can be reported, not the one asked for: a read
  // of 0 to 5000 with a highest index of 200 is sized for 200.
  WalkStart(&walk, context, &response, 1, packed ? 1 : 2,
            StaticRangeQualifier(highest == kDnp3NoBlock ? last : std::min(last, highest)), 1);
  walk.single = explicitRead && first == last;
  // The callback uses the buffer and header the walk hands it for each point and does not capture
  // `response`.
  return WalkRange(&walk, highest, first, last, explicitRead, [&](MessageBuffer* r, DnpObjectHeader* h, uint32_t index) {
    return HandleBinaryValue(context, r, kFnRead, cl, index, h);
  });
}

}  // namespace

uint16_t SendAllGroup1Objects(DNP3connectionContext* context, MessageBuffer*& response, DNP3Class cl,
                              uint8_t variation) {
  const IndexSpec* layout = ptrIndexSpecGroup1;
  if (layout == nullptr || layout->uiHighestDnpIndex == kDnp3NoBlock) return 0;
  // A class poll (group 60) gets flags even when variation 1 is passed; packed bits need a direct
  // group 1 read.
  const bool packed = context->ucAppGroup != 60 && variation == 1;
  return ReadBinaryRange(context, response, cl, packed, 0, std::min(layout->uiHighestDnpIndex, kWalkIndexLimit - 1),
                         false);
}

uint16_t SendEventObjects(DNP3connectionContext* context, MessageBuffer*& response, const DNP3Class* classes,
                          int classCount, uint8_t variation, uint32_t maxEvents) {
  const uint8_t answered = variation == 1 && context->ucAppGroup != 60 ? 1 : 2;
  const uint16_t master = context->usMasterIndex;
  // A master gone out of use no longer holds back what the others confirmed.
  static std::atomic<uint8_t> swept{0};
  const uint8_t inUse = Dnp3MastersInUse();
  // The exchange stores the new set and returns the old one in a single step, so when several
  // connection threads see the same change only one of them does the sweep.
  if (swept.exchange(inUse) != inUse) DropEventsConfirmedBy(inUse);
  PointWalk walk;
  // One event takes 9 octets with its time (2 of index and 7 of object) or 3 without.
  WalkStart(&walk, context, &response, 2, answered, kEventQualifier,
            static_cast<uint16_t>(kIndexPrefixOctets + ObjectOctets(2, answered)));
  uint32_t total = 0;
  for (int c = 0; c < classCount; ++c) {
    const DNP3Class cl = classes[c];
    // Events this master was sent but never confirmed are sent again.
    UnsendAllSentEvents(EventQueueOfClass(cl), cl, master);
    // The limit per class and the limit over all classes hold together, and a maxEvents of 0 lifts
    // only the latter. With 60 asked for and full queues, the first class gives 51 events and the
    // second 9.
    for (int k = 0; k < kEventsPerClass && (maxEvents == 0 || total < maxEvents); ++k) {
      // Room first: an event taken from its queue is always reported.
      uint16_t result = WalkBefore(&walk, 0);
      if (result != 0) return result;
      ObjectSpec event{};
      InitObjectSpec(&event);
      event.ucGroup = kDNP3EventGroup;
      // A negative result ends this class only; the next one is still tried.
      if (GetDNP3Event(master, &context->usConfirmationRequest, cl, &event) < 0) break;
      *response->ptrAppCtl |= kAppCon;
      // Noted again for every event, after WalkBefore, so that it belongs to the fragment that
      // holds the event.
      context->ucConfirmationSeq = context->ucAppSequenceNum;
      context->cConfirmClass = cl;
      result = LoadBinaryEvent(response, &walk.header, &event);
      if (result != 0) return result;
      ++total;
    }
  }
  return WalkEnd(&walk);
}

uint16_t HandleGroup1(DNP3connectionContext* context, MessageBuffer*& response, MessageBuffer* request,
                      uint8_t function, DnpObjectHeader* header) {
  (void)request;
  if (function != kFnRead) return kResultUnknownGroup;
  // Variation 0 leaves the choice to the outstation, which answers with flags.
  const uint8_t variation = header->ucVariation == 0 ? 2 : header->ucVariation;
  if (variation > 2) return kResultVariationRefused;
  if (header->ucQualifier == 0x06) return SendAllGroup1Objects(context, response, DNP3Class::class0, variation);
  if (header->ucRangeSpecifierCode > 1) return kResultBadHeader;
  if (header->uiStartIndex > header->uiStopIndex) return kResultBadHeader;
  return ReadBinaryRange(context, response, DNP3Class::class0, variation == 1, header->uiStartIndex,
                         header->uiStopIndex, true);
}

uint16_t HandleGroup2(DNP3connectionContext* context, MessageBuffer*& response, MessageBuffer* request,
                      uint8_t function, DnpObjectHeader* header) {
  if (function != kFnRead) return kResultUnknownGroup;
  // Variation 3 is answered as variation 2, with absolute time, so the test below refuses only 4
  // and above.
  const uint8_t variation = header->ucVariation == 0 || header->ucVariation == 3 ? 2 : header->ucVariation;
  if (variation > 3) return kResultVariationRefused;
  static constexpr DNP3Class kAll[3] = {DNP3Class::class1, DNP3Class::class2, DNP3Class::class3};
  switch (header->ucQualifier) {
    case 0x06:
      return SendEventObjects(context, response, kAll, 3, variation, 0);
    // The check of the octets left stops the loop when the count claims more indexes than the
    // request holds.
    case 0x17:
    case 0x28:
      // Indexes of events cannot be asked for: the prefixes are passed over.
      for (uint32_t i = 0; i < header->uiObjectCount && RequestOctetsLeft(request) > 0; ++i)
        UnloadIndex(request, header->ucObjectPrefixCode, 0);
      [[fallthrough]];
    case 0x07:
    case 0x08:
      // Zero has to return here, because SendEventObjects would take it as no limit and send
      // everything waiting.
      if (header->uiObjectCount == 0) return 0;
      return SendEventObjects(context, response, kAll, 3, variation, header->uiObjectCount);
    default:
      return kResultBadHeader;
  }
}
