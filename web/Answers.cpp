// GetData: the read block of every answer. Divisions of this file:
//   dispatch         read target and read jar to the builder
//   identity/status  the two answers of the site (read target 0)
//   upload block     the upload status that unit, status and jar answers carry
//   birth cert       the two halves of a jar sensor's birth certificate
#include "Answers.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "AnswerParts.h"
#include "Console.h"
#include "SharedSegments.h"
#include "TenfoldReport.h"
#include "TimeFunctions.h"
#include "WebObjects.h"
#include "WebRequest.h"

using answer::Put16;
using answer::Put32;
using answer::Put8;
using answer::PutField;
using answer::PutRecord;
using answer::PutText;
using answer::State;

namespace {

// Each value has a fixed offset that the page must share, so moving one means changing both sides.
// A value without a source row leaves its bytes as they were.
void GetIdentityData(uint8_t* a) {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  const CommonNonvolatileMemory* cnvm = ptrCommonNonvolatileMemory;
  std::memcpy(a + 50, cvm->mac, 6);
  const uint16_t entity = EntityRowOf(1);
  if (entity != kNoRow) std::memcpy(a + 56, ptrEntityPhyObjects[entity].entPhysicalAlias, 32);
  PutText(a, 98, kWebVersion, 5);
  Put16(a, 115, kWebPasswordKey);
  Put8(a, 117, cvm->discovering);
  Put16(a, 118, cvm->uiTotalBatterySensors);
  Put8(a, 120, 6);
  Put8(a, 121, 40);
  Put8(a, 122, 1);
  Put8(a, 123, cvm->presentPort);
  PutRecord(a, 124, ptrVtlBatAgentObjects, sizeof(VtlBatAgentDefinations));
  // Rows count from 0, so the highest row plus one is how many rows the page has to reckon with:
  // highest row 3 goes out as 4.
  Put8(a, 437, ptrVtlBatVirtualStringIndex->usHighestActiveRow + 1u);
  Put8(a, 438, 6);
  Put8(a, 439, 22);
  Put8(a, 440, static_cast<uint8_t>(cnvm->ucDisableEthReset));
  Put8(a, 441, State(ptrVtlVRThumbDriveStatusDP[0]));
  Put8(a, 444, ptrVtlQuorvelSystemObjects->ucVtlQuorvelAlarmAnnunciator);
  Put16(a, 445, static_cast<uint32_t>(cvm->eFlashDriveStatus));
  Put16(a, 447, ptrVtlQuorvelSystemObjects->usVtlQuorvelSystemControl);
  Put8(a, 449, cvm->remAlarms);
  // Each scrambled password fills 20 bytes, so the first ends at 469, the second at 489, and the
  // state byte follows at 490.
  EncodePassword(a + 450, cnvm->webPassword1, kWebPasswordKey);
  EncodePassword(a + 470, cnvm->webPassword2, kWebPasswordKey);
  Put8(a, 490, State(ptrVtlBatControllerStatusDP[0]));
}

void GetStatusData(uint8_t* a) {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  const CommonNonvolatileMemory* cnvm = ptrCommonNonvolatileMemory;
  Put32(a, 50, cnvm->minimumAlarmTime);
  Put16(a, 54, cvm->usVoltarisInitComplete);
  Put8(a, 56, cvm->remAlarms);
  Put32(a, 58, GetLocalPOSIXtime());
  Put8(a, 62, ptrVtlBatAgentObjects->ucVtlBatVirtualStringArrow);
  Put16(a, 63, ptrVtlQuorvelSystemObjects->usVtlQuorvelSystemStatus);
  Put8(a, 65, State(ptrVtlQuorvelSystemStatusDP[0]));
  Put16(a, 66, ptrVtlBatAgentObjects->usVtlVRFreeDriveSpace);
  Put16(a, 68, ptrVtlBatAgentObjects->usVtlVRFreeThumbDriveSpace);
  Put8(a, 70, State(ptrVtlVRFreeDriveSpaceAP[0]));
  Put16(a, 72, cvm->usGoodLogFiles);
  Put16(a, 74, cvm->usBadLogFiles);
  Put32(a, 76, cvm->uiBatterySensorPolls);
  Put32(a, 80, cvm->uiBatterySensorErrors);
  Put32(a, 84, cnvm->uiWatchdogResetCount);
  Put32(a, 88, cnvm->uiProcessCrashes);
  // The device name behind the 11-character mount root of USB storage.
  constexpr size_t kMountRoot = 11;
  constexpr size_t kPathBytes = sizeof cvm->flashDrivePath;
  // The rest of the path is copied by size and closed by hand, so a path that fills its field
  // without a terminator can't run on into the formatting below.
  char device[kPathBytes - kMountRoot + 1];
  std::memcpy(device, cvm->flashDrivePath + kMountRoot, kPathBytes - kMountRoot);
  device[kPathBytes - kMountRoot] = '\0';
  char folder[sizeof device + 32];
  // Device sdb1 and a hardware address ending in 0A, 1B, 2C give /Logfiles/sdb1/MA0A1B2C. The
  // fixed parts and hex digits take 19 characters, which the 32 spare bytes of the buffer hold.
  std::snprintf(folder, sizeof folder, "/Logfiles/%s/MA%02X%02X%02X", device, cvm->mac[3], cvm->mac[4], cvm->mac[5]);
  PutText(a, 100, folder, 60);  // up to the address texts at 160
  PutField(a, 160, cvm->ipv4String, 20);
  PutField(a, 180, cvm->ipv4GWString, 20);
  PutField(a, 200, cvm->ipv4NMString, 20);
  PutField(a, 220, cvm->linuxVersion, 80);
  struct tm now {};
  GetLocalDateAndTime(&now);
  char clock[39];
  // tm_mon counts from 0 and tm_year from 1900: month 2, day 5 and year 100 read 3-5-2000, month
  // before day.
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d %d-%d-%04d", now.tm_hour, now.tm_min, now.tm_sec, now.tm_mon + 1,
                now.tm_mday, now.tm_year + 1900);
  PutText(a, 300, clock, sizeof clock);
  Put8(a, 339, cvm->ucSetupRunning);
  Put32(a, 340, cvm->ipv4IP);
  Put32(a, 344, cvm->ipv4GW);
  Put32(a, 348, cvm->ipv4NM);
  Put8(a, 352, static_cast<uint8_t>(cvm->updateIpv4));
  Put32(a, 353, cvm->uiControllerResetRequired);
  Put8(a, 357, static_cast<uint8_t>(cvm->newIpv4DHCP));
  Put8(a, 358, static_cast<uint8_t>(cvm->ipv4DHCP));
  // The block takes 68 bytes, 420 to 487, clear of the last network flag at 358.
  GetUploadData(420, a);
}

bool In(uint32_t v, uint32_t low, uint32_t high) { return v >= low && v <= high; }

// Remote targets: the unit answer first, then what the kind adds.
bool GetRemoteData(uint8_t* a, uint16_t t, uint8_t j) {
  // 0xC06E gives entity 110. A target below 0xC000 wraps round here, but then no range below
  // matches and the key goes unused.
  const uint16_t key[3] = {static_cast<uint16_t>(t - 0xC000), j, 0};
  // The order matters: the unit answer puts poll counters at 320 to 327, while the extra record is
  // copied from 300 and may cover them. The upload block comes last, from 420.
  auto unitThenUpload = [&](void (*extra)(uint8_t*, const uint16_t*)) {
    GetRemUnitData(a, key);
    if (extra != nullptr) extra(a, key);
    GetUploadData(420, a);
  };
  if (In(t, 0xC06E, 0xC076)) {
    // A j above 6 fills nothing, yet the target still counts as served, so it isn't reported as
    // unprocessed.
    if (j == 0) unitThenUpload(nullptr);
    else if (j <= 6) GetRemInputData(a, key);
  } else if (In(t, 0xC078, 0xC080)) {
    if (j == 0) unitThenUpload(nullptr);
    else if (j <= 4) GetRemOutputData(a, key);
  } else if (In(t, 0xC082, 0xC088)) {
    if (j == 0) unitThenUpload(GetRemFcsData);
  } else if (In(t, 0xC08C, 0xC092)) {
    // Unlike the other kinds, this one doesn't look at j: any value gets the same full answer.
    unitThenUpload(GetRemUgmData);
  } else if (In(t, 0xC097, 0xC09A)) {
    if (j == 0) unitThenUpload(nullptr);
    else if (j <= 8) GetRemMbiDeviceData(a, key);
  } else {
    return false;
  }
  return true;
}

}  // namespace

// One chain picks a single builder, and the remote call inside it both tests the target and fills
// the answer. Where no builder writes, the answer keeps the echoed target and whatever the buffer
// held before.
void GetData(const uint8_t* record, uint8_t* answer) {
  // Bytes 0 to 2 echo the read target, so a page matches answers to requests.
  std::memcpy(answer + web_answer::kStringCmd, record, 3);
  // Low byte first: bytes 0x6E, 0xC0 make 0xC06E.
  const auto t = static_cast<uint16_t>(record[0] | record[1] << 8);
  const uint8_t j = record[2];
  uint16_t key[3] = {t, j, 0};

  if (In(t, 0x7000, 0x7FFF)) {
    const uint16_t jarKey[3] = {static_cast<uint16_t>(t & 0xFF), j, 0};
    // 0x7203 with j 5 asks for part 2 of string 3, jar 5. Another part digit, as in 0x7300, gives
    // part 0 and no certificate.
    const int part = (t & 0x0F00) == 0x0100 ? 1 : (t & 0x0F00) == 0x0200 ? 2 : 0;
    if (part != 0) GetJarBirthCertData(answer, jarKey, part);
  } else if (t == 0x80FA) {
    ConsolePrintf("GN5web.GetData() Requesting HVAC Data\n\r");
  } else if (In(t, 0x9000, 0x9FFF)) {
    const uint16_t groupKey[3] = {static_cast<uint16_t>(t - 0x9000), j, 0};
    GetGroupData(answer, groupKey);
  } else if (GetRemoteData(answer, t, j)) {
  } else if (t == 0 && j == 0) {
    GetIdentityData(answer);
  } else if (t == 0 && j == 1) {
    GetStatusData(answer);
  } else if (In(t, 1, 6) && j == 0) {
    GetStringData(answer, key);
  } else if (In(t, 65, 97) && j == 0) {
    // Entity 0 tells the builder that the target is a position number and not an entity
    // identifier, which matters in mode 3.
    GetVirtualStringData(answer, key, 0);
  } else if (In(t, 101, 2232) && j == 0) {
    GetVirtualStringData(answer, key, t);
  } else if (In(t, 101, 2232)) {
    GetVirtualJarData(answer, key);
  } else if (In(t, 1, 6)) {
    GetJarData(answer, key);
  } else {
    uint32_t count = 0;
    // One count runs over all unserved targets together, not one for each. A call that isn't due
    // for a report ends here.
    if (!UnprocessedTargets().Count(&count)) return;
    if (count == 1)
      ConsolePrintf("GetData() Unprocessed Entity[0] %d, 0x%04X, Entity[1] %d, buf %d,%d\n\r", t, t, j, record[0],
                    record[1]);
    else
      ConsolePrintf("GetData() Unprocessed Entity[0] %d, 0x%04X, Entity[1] %d, buf %d,%d, %u such so far\n\r", t, t,
                    j, record[0], record[1], count);
  }
}

TenfoldReport& UnprocessedTargets() {
  static TenfoldReport report;
  return report;
}

uint16_t EntityRowOf(uint16_t entity) { return WebEntityRow(ptrEntPhysicalTableIndex, entity); }

void EncodePassword(uint8_t* destination, const uint8_t* password, uint16_t key) {
  // Clearing first pads a short password with zeros. The loop stops at 20 bytes or at the first
  // zero byte, so a password that fills its field needs no terminator.
  std::memset(destination, 0, kWebPasswordBytes);
  unsigned shifting = key;
  for (size_t i = 0; i < kWebPasswordBytes && password[i] != 0; ++i) {
    // With key 0x0102 the first three bytes are masked with 0x02, 0x81 and 0x40.
    destination[i] = static_cast<uint8_t>(password[i] ^ (shifting & 0xFF));
    shifting >>= 1;
  }
}

void GetUploadData(size_t base, uint8_t* a) {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  const UploadContext& u = cvm->ulc;
  Put16(a, base + 0, static_cast<uint32_t>(u.eStatus));
  Put16(a, base + 2, u.usUploadRecordNumber);
  Put16(a, base + 4, static_cast<uint32_t>(u.eTarget));
  Put16(a, base + 6, u.usString);
  Put16(a, base + 8, u.usSensor);
  Put16(a, base + 10, u.usHwVersion);
  Put16(a, base + 12, u.usFwVersion);
  Put8(a, base + 14, static_cast<uint8_t>(u.cBootloaderVersion));
  Put8(a, base + 15, static_cast<uint8_t>(u.cSendReset));
  Put8(a, base + 16, static_cast<uint8_t>(u.cPicType));
  Put8(a, base + 17, static_cast<uint32_t>(u.eAddressMode));
  // The name goes out raw, with any bytes behind its terminator, and ends at base + 49, right
  // before the device type.
  std::memcpy(a + base + 18, u.cFileName, 32);
  // The cast to eight bits keeps a negative char from filling the high byte: -1 goes out as
  // 0x00FF, not 0xFFFF.
  Put16(a, base + 50, static_cast<uint8_t>(u.cTargetDeviceType));
  Put16(a, base + 52, static_cast<uint32_t>(u.ePort));
  Put16(a, base + 54, static_cast<uint8_t>(u.cTargetAddress));
  Put16(a, base + 58, u.usTotalUploadRecords);
  Put8(a, base + 60, static_cast<uint8_t>(u.cBreakAttempts));
  Put8(a, base + 61, static_cast<uint8_t>(u.cC1Attempts));
  Put16(a, base + 62, cvm->usVoltarisInitComplete);
  Put16(a, base + 64, static_cast<uint32_t>(u.eFileStatus));
  Put16(a, base + 66, static_cast<uint32_t>(u.eControl));
}

void GetJarBirthCertData(uint8_t* a, const uint16_t* key, int part) {
  constexpr size_t kHalf = sizeof(VtlBatJarBirthCertificateDefinations) / 2;
  static_assert(kHalf == 376);
  ConsolePrintf("%s START string %d, jar %d, part %d, length %d \n\r", "GetJarBirthCert()", key[0], key[1], part,
                static_cast<int>(kHalf));
  if (part != 1 && part != 2) return;
  const uint16_t row = WebIndexRow(ptrVtlBatBatteryIndex, key[0], key[1]);
  if (row == kNoRow) return;
  const auto* certificate = reinterpret_cast<const uint8_t*>(&ptrVtlBatJarBirthCertificateObjects[row]);
  // Part 1 starts at byte 0 of the record, part 2 at byte 376. The cut goes by bytes and takes no
  // account of fields.
  PutRecord(a, web_answer::kReadBlock, certificate + (part - 1) * kHalf, kHalf);
}
