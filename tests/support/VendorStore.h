// A store holding every kind of object the vendor MIB shows: strings with
// jars (one without a voltage reading), split virtual strings with their
// jars, a bank, an input, output, float current, ground monitor and Modbus
// interface module, and two temperature groups of which one is disabled.
#pragma once
#include <gtest/gtest.h>

#include "EntityTable.h"
#include "RemoteModules.h"
#include "SharedSegments.h"
#include "StringObjects.h"
// bscom has a private header of the same name.
#include "../../include/TemperatureGroups.h"
#include "VirtualStrings.h"

// The bank, the modules and the temperature groups.
inline void PopulateVendorModules() {
  ASSERT_NE(CreateBank(1), kNoRow);
  ASSERT_NE(CreateRIM(111, kRimInputs, "RIM 1"), kNoRow);
  ASSERT_NE(CreateROM(121, kRomOutputs, "ROM 1"), kNoRow);
  ASSERT_NE(CreateFCS(131, "FCS 1"), kNoRow);
  ASSERT_NE(CreateUGM(141, "UGM 1"), kNoRow);
  ASSERT_NE(CreateMBI(151, "MBI 1"), kNoRow);
  ASSERT_NE(CreateQuorvelGroup(1, 1, 1), kNoRow);
  ASSERT_NE(CreateQuorvelGroup(2, 1, 2), kNoRow);
  ASSERT_NE(CreateTemp(1, 1, 1, 3), kNoRow);
  ASSERT_NE(CreateTemp(2, 1, 1, 4), kNoRow);
  const uint16_t group2[3] = {2, 0, 0};
  ptrVtlQuorvelGroupObjects[EntityFind(ptrVtlQuorvelGroupIndex, group2)].ucVtlQuorvelGroupEnable = 2;
  ptrVtlQuorvelSystemObjects->usVtlQuorvelSystemStatus = 1;
  ptrVtlQuorvelSystemObjects->usVtlQuorvelSystemControl = 1;
}

inline void PopulateVendorStore() {
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 3;
  for (uint16_t string : {1, 2, 3}) ASSERT_NE(CreateBatteryString(string, 4, 12), kNoRow);
  ptrVtlBatStringObjects[0].usVtlBatStringVoltage = 524;
  ptrVtlBatStringObjects[1].usVtlBatStringVoltage = kNoReading16;
  ptrVtlBatStringObjects[2].usVtlBatStringVoltage = 530;
  ptrVtlBatStringObjects[1].ucVtlBatStringSubStringsPerString = 2;
  ptrVtlBatStringObjects[1].ucVtlBatStringJarsPerSubString = 2;
  ptrVtlBatStringObjects[1].usVtlBatStringReconfigureSplitStrings = 1;
  ASSERT_NE(CreateSplitVirtualStrings(2), kNoRow);
  PopulateVendorModules();
  SortAllIndexTables();
}
