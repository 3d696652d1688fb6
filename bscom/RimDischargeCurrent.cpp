/*
 * Walks from a remote input module's entity through its unit to its input row, and gives up with
 * kNoRow at the first table or row that is absent, not communicating or not analog. The result is
 * written after the last check, so the caller's current survives a failure.
 */
#include "RimDischargeCurrent.h"

#include "EntityTable.h"
#include "RemoteObjects.h"
#include "SharedSegments.h"

namespace {
constexpr uint8_t kNegativePolarity = 2;
}

uint16_t DischargeCurrentFromRim(uint8_t rim, uint8_t input, uint8_t polarity, int16_t* current) {
  if (rim < 1 || rim > kMaxRaModulesPerKind || ptrEntPhysicalTableIndex == nullptr || ptrVtlRaUnitIndex == nullptr ||
      ptrVtlRaInputIndex == nullptr || ptrVtlEntityStatusTableObjects == nullptr || ptrVtlRaInputTableObjects == nullptr)
    return kNoRow;
  const uint16_t entity[3] = {static_cast<uint16_t>(kRimEntityBase + rim), input, 0};
  const uint16_t entityRow = EntityFind(ptrEntPhysicalTableIndex, entity);
  if (entityRow >= kMaxEntities ||
      ptrVtlEntityStatusTableObjects[entityRow].vtlEntityComStatus != static_cast<uint16_t>(ComStatus::normal))
    return kNoRow;
  if (EntityFind(ptrVtlRaUnitIndex, entity) >= kMaxRemoteUnits) return kNoRow;
  const uint16_t inputRow = EntityFind(ptrVtlRaInputIndex, entity);
  if (inputRow >= kMaxRemoteInputs) return kNoRow;
  const VtlRaInputTableDefinations& in = ptrVtlRaInputTableObjects[inputRow];
  if (in.usVtlRaInputMode != static_cast<uint16_t>(InputMode::analog)) return kNoRow;
  // The division truncates toward zero before the sign is applied: 1239 becomes 123, or -123 for
  // polarity 2.
  const int16_t value = static_cast<int16_t>(in.vtlRaInputAnalogValue / 10);
  *current = polarity == kNegativePolarity ? static_cast<int16_t>(-value) : value;
  return entityRow;
}
