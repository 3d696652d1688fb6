// Fuzz entry of gn5remcom's module replies: any bytes, given as the reply
// to one poll or discovery probe of an input, relay output, float current,
// ground monitor or Modbus interface module, through the pollers' own
// checks and decoders, against a private store. Aborts when a reply that
// fails the checks changed a reading, or when a probe created a module from
// such a reply.
//
// An input is one selector byte and the reply's bytes:
//   bits 0-2  the kind (modulo 5: input, relay, current, ground, Modbus interface)
//   bit 3     a probe: the module is not known yet
//   bit 7     sealed: the target makes the start byte, length byte, address,
//             type and sum right, so that the reply reaches the decoders
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BoardClock.h"
#include "CommonMemory.h"
#include "Console.h"
#include "EntityTable.h"
#include "Mbi.h"
#include "PrivateStore.h"
#include "RBusLink.h"
#include "RemCom.h"
#include "RemoteModules.h"
#include "SharedSegments.h"
#include "StringObjects.h"

namespace {

struct Kind {
  const ModuleKindRule* rule;
  void (*poll)(int n);
};
void PollMbi(int n) { MbiPoll(n); }
const Kind kKinds[] = {{&kRimRule, RimPoll}, {&kRomRule, RomPoll}, {&kFcsRule, FcsPoll}, {&kUgmRule, UgmPoll},
                       {&kMbiRule, PollMbi}};

Message reply;
uint32_t nowMs = 0;
uint32_t Ms() { return nowMs += 1000; }
uint32_t Us() { return nowMs * 1000; }
void Sleep(uint32_t) {}
uint32_t Draw() { return 0x7FFFFFFF; }  // the Modbus interfaces' probe; see Probe() for the others
uint32_t DrawAll() { return 0; }

Message* Exchange(uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) { return &reply; }
Message* ScriptedMbiReply(Message* m, uint8_t) {
  std::memcpy(m->rxBuffer, reply.rxBuffer, sizeof m->rxBuffer);
  m->actualRxLength = reply.actualRxLength;
  m->error = 0;
  return m;
}

class Silent : public Console {
 public:
  int Get() override { return EOF; }
  void Put(std::string_view) override {}
  void Discard() override {}
};

uint16_t Row(IndexColumn* index, uint16_t key) {
  const uint16_t k[3] = {key, 0, 0};
  return index != nullptr ? EntityFind(index, k) : kNoRow;
}

// Everything a reply may change of the module's readings.
std::vector<uint8_t> Readings(uint16_t entity) {
  std::vector<uint8_t> bytes;
  const auto add = [&bytes](const void* record, size_t size) {
    const auto* b = static_cast<const uint8_t*>(record);
    bytes.insert(bytes.end(), b, b + size);
  };
  const uint16_t unit = Row(ptrVtlRaUnitIndex, entity);
  if (unit != kNoRow) {
    const VtlRaUnitTableDefinations& u = ptrVtlRaUnitTableObjects[unit];
    add(&u.sVtlRaUnitTemperature, sizeof u.sVtlRaUnitTemperature);
    add(&u.usVtlRaUnitHumidity, sizeof u.usVtlRaUnitHumidity);
    add(&u.usVtlRaUnitAcVoltage, sizeof u.usVtlRaUnitAcVoltage);
    add(&u.usVtlRaUnitBusVoltage, sizeof u.usVtlRaUnitBusVoltage);
  }
  const uint16_t entityRow = Row(ptrEntPhysicalTableIndex, entity);
  if (entityRow != kNoRow) add(ptrEntityPhyObjects[entityRow].entPhysicalFirmwareRev, 8);
  for (uint16_t i = 1; i <= kRimInputs; ++i) {
    const uint16_t key[3] = {entity, i, 0};
    const uint16_t row = EntityFind(ptrVtlRaInputIndex, key);
    if (row != kNoRow) add(&ptrVtlRaInputTableObjects[row], sizeof(VtlRaInputTableDefinations));
  }
  const uint16_t ugm = Row(ptrVtlRaUgmIndex, entity);
  if (ugm != kNoRow) add(&ptrVtlRaUgmTableObjects[ugm], sizeof(VtlRaUgmTableDefinations));
  const uint16_t fcs = Row(ptrVtlRaFcsIndex, entity);
  if (fcs != kNoRow) {
    const VtlRaFcsTableDefinations& f = ptrVtlRaFcsTableObjects[fcs];
    add(&f.sVtlRaFcsFloatCurrent, sizeof f.sVtlRaFcsFloatCurrent);
    add(&f.usVtlRaFcsRippleCurrent, sizeof f.usVtlRaFcsRippleCurrent);
    add(&f.ucVtlRaFcsSensorStatus, sizeof f.ucVtlRaFcsSensorStatus);
  }
  return bytes;
}

void Create(const ModuleKindRule& rule, uint16_t entity) {
  switch (rule.type) {
    case kRbusTypeRim: CreateRIM(entity, kRimInputs, "RIM"); break;
    case kRbusTypeRom: CreateROM(entity, kRomOutputs, "ROM"); break;
    case kRbusTypeFcs: CreateFCS(entity, "Float Current Sensor, String 1"); break;
    case kRbusTypeUgm: CreateUGM(entity, "UGM"); break;
    default: CreateMBI(entity, "ModBus Interface1   "); break;
  }
}

void Seal(const ModuleKindRule& rule, uint8_t* r, uint32_t length) {
  r[0] = kRbusReplyStart;
  r[1] = static_cast<uint8_t>(length - 2);
  r[2] = rule.type;
  r[3] = 1;
  r[length - 1] = kRbusEnd;
  const uint16_t sum = RbusFrameSum(r, length);
  r[length - 3] = static_cast<uint8_t>(sum >> 8);
  r[length - 2] = static_cast<uint8_t>(sum);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  static Silent silent;
  if (!ready) {
    CreatePrivateStore();
    ClearPrivateStore();
    SetConsole(&silent);
    SetBoardClock(Ms);
    SetBoardUsClock(Us);
    SetBoardSleeper(Sleep);
    SetBoardUsSleeper(Sleep);
    SetModuleExchange(Exchange);
    SetMbiExchange(ScriptedMbiReply);
    CreateBatteryString(1, 4, 12);
    ready = true;
  }
  if (size < 1) return 0;
  const Kind& kind = kKinds[(data[0] & 7) % 5];
  const ModuleKindRule& rule = *kind.rule;
  const bool probe = data[0] & 0x08;
  const uint16_t entity = static_cast<uint16_t>(rule.entityBase + 1);
  InitMessage(&reply);
  const uint32_t length = static_cast<uint32_t>(std::min<size_t>(size - 1, kMessageBufferSize));
  std::memcpy(reply.rxBuffer, data + 1, length);
  reply.actualRxLength = length;
  if ((data[0] & 0x80) && length >= 4) Seal(rule, reply.rxBuffer, length);

  const bool known = Row(ptrEntPhysicalTableIndex, entity) != kNoRow;
  if (probe && known) DeleteRem(entity);
  if (!probe && !known) Create(rule, entity);
  const bool refused = CheckModuleReply(rule, &reply, 1) != 0;
  const std::vector<uint8_t> before = Readings(entity);
  SetRemRandom(rule.type == kRbusTypeMbi ? Draw : DrawAll);
  ptrCommonVolatileMemory->skipRemDiscovery = 0;
  kind.poll(1);
  if (probe && refused && Row(ptrEntPhysicalTableIndex, entity) != kNoRow) abort();
  // A Modbus interface's reply to a pack command carries no reading of its
  // own module that a refused answer could change but through its checks.
  if (!probe && refused && Readings(entity) != before) abort();
  return 0;
}
