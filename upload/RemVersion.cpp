// The module's revision text is cleared when it is reset for an upload, so
// that the pages show its new revision from its next poll on.
#include <cstring>

#include "EntityTable.h"
#include "RemoteModules.h"
#include "SharedSegments.h"
#include "Upload.h"

namespace {

// The ENTITY key of the job's module; 0 (no row) for an unknown type or a
// place no module of the kind has. The port counts: address 1 on port B is
// another module than address 1 on port A.
uint16_t ModuleEntity(const UploadContext* ulc) {
  const int type = static_cast<uint8_t>(ulc->cTargetDeviceType);
  const int address = static_cast<uint8_t>(ulc->cTargetAddress);
  if (type < 1 || type > 4) return 0;
  static constexpr const ModuleKindRule* kKinds[] = {&kRimRule, &kRomRule, &kFcsRule, &kUgmRule};
  const ModuleKindRule& kind = *kKinds[type - 1];
  if (address < 1 || address > kind.perPort) return 0;
  // Numbers above perPort are the modules on port B.
  const int number = ulc->ePort == eUploadPort::ulpt_B ? kind.perPort + address : address;
  return number <= kind.count ? static_cast<uint16_t>(kind.entityBase + number) : 0;
}

}  // namespace

void ResetRemVersion(const UploadContext* ulc) {
  const uint16_t key[3] = {ModuleEntity(ulc), 0, 0};
  if (key[0] == 0 || ptrEntPhysicalTableIndex == nullptr || ptrEntityPhyObjects == nullptr) return;
  const uint16_t row = EntityFind(ptrEntPhysicalTableIndex, key);
  if (row >= kMaxEntities) return;
  std::memset(ptrEntityPhyObjects[row].entPhysicalFirmwareRev, 0,
              sizeof ptrEntityPhyObjects[row].entPhysicalFirmwareRev);
}
