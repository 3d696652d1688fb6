// The steps every module poller shares: place on the bus, due time,
// discovery probe, counting, revisions, the environment readings and the
// unit's share of the summary.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "BoardClock.h"
#include "CommonMemory.h"
#include "Console.h"
#include "EntityTable.h"
#include "RBusLink.h"
#include "RemCom.h"
#include "RemoteModules.h"
#include "ScaleReading.h"
#include "SharedMemory.h"
#include "SharedSegments.h"

namespace {

// Gives module pollers the parts of one polling turn: work out where a module sits, wait until it
// is due, exchange and check a message, then count the outcome and store the readings. Check
// results are put into the reply's own error field, so callers test one value. Counters and
// readings live in the shared unit, entity and common tables, while the random source and the
// exchange function can be replaced for the whole process.
constexpr uint32_t kNotDuePauseMs = 10;
constexpr uint32_t kTotalsCap = 0xFFFFFFFF;
// random() yields 0 to 2147483647, so about a tenth of draws fall at or below this bound. A
// replacement generator has to keep to that range; one using all 32 bits would hit only half as
// often.
constexpr uint32_t kOneInTen = 214748364;
constexpr uint32_t kTestOneInTen = 214748363;  // the production tests' own bound
constexpr uint16_t kNoSensor = 0xFFFF;
constexpr uint16_t kNoReadingValue = 32100;
constexpr uint16_t kAcFloor = 14;  // mains below this read as none

uint32_t DefaultRandom() { return static_cast<uint32_t>(random()); }
uint32_t (*randomGenerator)() = DefaultRandom;
ModuleExchange moduleExchange = TxToAndRxFromRemote;

// Stops at the cap, so a long-running count never wraps back to zero and looks new.
void Saturating(uint32_t& counter, uint32_t cap) {
  if (counter < cap) ++counter;
}

// The byte holds tenths: 37 becomes "3.7" and 105 becomes "10.5".
void Revision(char (&text)[36], uint8_t byte) { std::snprintf(text, sizeof text, "%d.%d", byte / 10, byte % 10); }

uint16_t FindRow(IndexColumn* index, uint16_t key) {
  const uint16_t k[3] = {key, 0, 0};
  return index != nullptr ? EntityFind(index, k) : kNoRow;
}

}  // namespace

uint32_t RemRandom() { return randomGenerator(); }
void SetRemRandom(uint32_t (*generator)()) { randomGenerator = generator ? generator : DefaultRandom; }
bool OneTurnInTen() { return RemRandom() <= kOneInTen; }
bool TestTurn() { return RemRandom() <= kTestOneInTen; }

// Numbers run through port 1 first and then port 2: with 8 modules a port, n = 10 is address 2 on
// port 2. The number is not checked, so it must lie between 1 and twice perPort.
void ModulePlace(const ModuleKindRule& rule, int n, uint16_t* port, uint8_t* address) {
  *port = n <= rule.perPort ? 1 : 2;
  *address = static_cast<uint8_t>(n <= rule.perPort ? n : n - rule.perPort);
}

ModuleRows FindModuleRows(uint16_t entity) {
  return {FindRow(ptrEntPhysicalTableIndex, entity), FindRow(ptrVtlRaUnitIndex, entity)};
}

VtlRaUnitTableDefinations* UnitRecord(uint16_t unitRow) {
  return ptrVtlRaUnitTableObjects != nullptr && unitRow < kMaxRemoteUnits ? ptrVtlRaUnitTableObjects + unitRow
                                                                          : nullptr;
}

VtlEntityStatusTableDefinations* EntityStatus(uint16_t entityRow) {
  return ptrVtlEntityStatusTableObjects != nullptr && entityRow < kMaxEntities
             ? ptrVtlEntityStatusTableObjects + entityRow
             : nullptr;
}

bool ModuleDue(const ModuleKindRule& rule, VtlRaUnitTableDefinations* unit) {
  const uint32_t now = BoardMs();
  // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFF0 to 0x10 is
  // 32 ms.
  if (now - unit->uiVtlRaUnitPollTimeMs < rule.intervalMs) {
    BoardSleepMs(kNotDuePauseMs);
    return false;
  }
  // Stamped when the poll is granted, not when it ends, so a true result uses up the interval even
  // if the poll then fails. Late polls are not made up for.
  unit->uiVtlRaUnitPollTimeMs = now;
  return true;
}

void SetModuleExchange(ModuleExchange exchange) { moduleExchange = exchange != nullptr ? exchange : TxToAndRxFromRemote; }

int32_t CheckModuleReply(const ModuleKindRule& rule, const Message* reply, uint8_t address) {
  if (reply->error != 0) return reply->error;
  // The reported length may exceed the buffer, so it is capped before the check reads that many
  // bytes.
  const uint32_t length = std::min(reply->actualRxLength, kMessageBufferSize);
  if (const int32_t framing = ValidateRbusReply(reply->rxBuffer, length)) return framing;
  if (reply->rxBuffer[3] != address) return kRbusWrongAddress;
  if (reply->rxBuffer[2] != rule.type) return kRbusWrongType;
  // Tested last, so a reply from the wrong module is reported as such and not as short. Code that
  // later reads fixed offsets depends on minReply covering them.
  if (length < rule.minReply) return kRbusShortReply;
  return 0;
}

Message* PollModule(const ModuleKindRule& rule, uint16_t port, uint8_t address, uint8_t control, uint8_t aux,
                    uint8_t showErrors) {
  Message* reply = moduleExchange(port, address, rule.type, control, aux, showErrors);
  if (reply->error != 0) return reply;
  reply->error = CheckModuleReply(rule, reply, address);
  // Only replies that arrived but failed the check are printed here; link errors have already
  // returned.
  if (reply->error != 0 && showErrors == 1)
    ConsolePrintf("%s port %d, ERROR %d, type %d, address %d, length %u\n\r", "PollModule()", port, reply->error,
                  rule.type, address, reply->actualRxLength);
  return reply;
}

// Null means skipped, not drawn this time, or no valid answer, so it does not prove the place
// empty. Errors are not printed, since unanswered probes are expected.
Message* ProbeModule(const ModuleKindRule& rule, int n) {
  if (ptrCommonVolatileMemory->skipRemDiscovery != 0 || !OneTurnInTen()) return nullptr;
  uint16_t port;
  uint8_t address;
  ModulePlace(rule, n, &port, &address);
  Message* reply = PollModule(rule, port, address, 0, 0, 0);
  return reply->error == 0 ? reply : nullptr;
}

void CountPoll(const ModuleKindRule& rule, VtlRaUnitTableDefinations* unit) {
  Saturating(unit->uiVtlRaUnitPolls, rule.counterCap);
  Saturating(ptrCommonVolatileMemory->totalRemPolls, kTotalsCap);
}

void CountFailure(const ModuleKindRule& rule, VtlRaUnitTableDefinations* unit, VtlEntityStatusTableDefinations* status) {
  Saturating(unit->uiVtlRaUnitErrors, rule.counterCap);
  Saturating(ptrCommonVolatileMemory->totalRemErrors, kTotalsCap);
  // A missing status record still leaves the failure counted above. Once the status is 2, the run
  // of errors is no longer extended.
  if (status == nullptr || status->vtlEntityComStatus == 2) return;
  // The limit itself is tolerated: with a limit of 3 the fourth failure in a row sets status 2.
  // One good reply, through CountSuccess, starts the run again.
  if (++status->sequentialErrors > rule.errorLimit) status->vtlEntityComStatus = 2;
}

void CountSuccess(uint16_t entityRow, const Message* reply) {
  if (VtlEntityStatusTableDefinations* status = EntityStatus(entityRow)) {
    status->sequentialErrors = 0;
    status->vtlEntityComStatus = 1;
  }
  StoreRevisions(entityRow, reply);
}

void StoreRevisions(uint16_t entityRow, const Message* reply) {
  if (ptrEntityPhyObjects == nullptr || entityRow >= kMaxEntities) return;
  EntityPhyDefinations& entity = ptrEntityPhyObjects[entityRow];
  Revision(entity.entPhysicalFirmwareRev, reply->rxBuffer[4]);
  Revision(entity.entPhysicalHardwareRev, reply->rxBuffer[5]);
}

// High byte first: 0x01, 0x2C is 300. The caller must make sure that both bytes were received.
uint16_t ReplyWord(const uint8_t* reply, int at) { return static_cast<uint16_t>(reply[at] << 8 | reply[at + 1]); }

uint16_t HumidityFromCount(uint16_t count) {
  if (count == 0 || count == kNoSensor) return kNoReadingValue;
  const int64_t x = count;  // the square of a count above 46340 passes 32 bits
  // Whole-number steps, in hundredths of a percent until the last division: a count of 1000 gives
  // 4050 - 280 - 400 = 3370, stored as 33.
  const int64_t percent = (x * 405 / 100 - ((x * x / 1000) * 28) / 100 - 400) / 100;
  // The sensor's curve goes below zero for the lowest counts.
  return static_cast<uint16_t>(percent < 0 ? 0 : percent);
}

// An acByte of 0 marks a module without a mains reading; its stored voltage is left as it was.
// Temperature and humidity are taken from fixed offsets 7 and 9.
void StoreUnitEnvironment(VtlRaUnitTableDefinations* unit, const uint8_t* reply, int acByte) {
  ScaleReading(ReplyWord(reply, 7), 330, 1024, -50, 0, 1, &unit->sVtlRaUnitTemperature);
  unit->usVtlRaUnitHumidity = HumidityFromCount(ReplyWord(reply, 9));
  if (acByte == 0) return;
  const uint16_t ac = ReplyWord(reply, acByte);
  if (ac == kNoSensor) {
    unit->usVtlRaUnitAcVoltage = kNoReadingValue;
    return;
  }
  ScaleReading(ac, 910, 1000, 0, 0, 1, &unit->usVtlRaUnitAcVoltage);
  // Compared after scaling, so 14 is stored as 0 and 15 stays.
  if (unit->usVtlRaUnitAcVoltage <= kAcFloor) unit->usVtlRaUnitAcVoltage = 0;
}

// Each call receives the result of the one before, so the caller's summary is carried through.
// Readings are looked up by unit row, the communication and composite states by entity row; mixing
// them would read another module's state.
uint8_t UnitSeverity(const ModuleRows& rows, uint8_t summary) {
  for (RemProperty p : {RemProperty::unitTemperature, RemProperty::unitHumidity, RemProperty::unitAcVoltage})
    summary = RemPropertySeverity(p, rows.unit, summary);
  for (RemProperty p : {RemProperty::entityComStatus, RemProperty::entityComposite})
    summary = RemPropertySeverity(p, rows.entity, summary);
  return summary;
}

// Looks at the three unit readings only; communication and composite states, which UnitSeverity
// includes, are not tested here.
bool UnitNominal(uint16_t unitRow) {
  return RemPropertyNominal(RemProperty::unitTemperature, unitRow) &&
         RemPropertyNominal(RemProperty::unitHumidity, unitRow) &&
         RemPropertyNominal(RemProperty::unitAcVoltage, unitRow);
}
