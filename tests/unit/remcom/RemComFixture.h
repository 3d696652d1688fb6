// gn5remcom's pollers against the in-process board model: the R-Bus test
// with the store's module records at hand and the draws of discovery fixed.
#pragma once
#include "EntityTable.h"
#include "RBusFixture.h"
#include "RemCom.h"
#include "RemoteModules.h"
#include "SharedSegments.h"

namespace remcomtest {

struct Draws {
  // Above the one-in-ten of the modules and the tests, below the Modbus
  // interfaces' three in four: no discovery, no production test.
  static constexpr uint32_t kNone = 0x10000000;
  static inline uint32_t next = kNone;
  static uint32_t Draw() { return next; }
};

class RemComTest : public rbustest::RBusTest {
 protected:
  void SetUp() override {
    RBusTest::SetUp();
    if (IsSkipped()) return;
    ResetRemComProgramState();
    Draws::next = Draws::kNone;
    SetRemRandom(&Draws::Draw);
    cvm().usStringsInitialized = kStringsInitialized;
  }
  void TearDown() override {
    SetRemRandom(nullptr);
    RBusTest::TearDown();
  }

 public:
  static uint16_t Row(IndexColumn* index, uint16_t a, uint16_t b = 0) {
    const uint16_t key[3] = {a, b, 0};
    return EntityFind(index, key);
  }
  VtlRaUnitTableDefinations& Unit(uint16_t entity) { return ptrVtlRaUnitTableObjects[Row(ptrVtlRaUnitIndex, entity)]; }
  VtlEntityStatusTableDefinations& Status(uint16_t entity) {
    return ptrVtlEntityStatusTableObjects[Row(ptrEntPhysicalTableIndex, entity)];
  }
  EntityPhyDefinations& Entity(uint16_t entity) { return ptrEntityPhyObjects[Row(ptrEntPhysicalTableIndex, entity)]; }
  VtlRaInputTableDefinations& Input(uint16_t entity, uint16_t input) {
    return ptrVtlRaInputTableObjects[Row(ptrVtlRaInputIndex, entity, input)];
  }
  VtlRaOutputTableDefinations& Output(uint16_t entity, uint16_t output) {
    return ptrVtlRaOutputTableObjects[Row(ptrVtlRaOutputIndex, entity, output)];
  }
  VtlRaUgmTableDefinations& Ugm(uint16_t entity) { return ptrVtlRaUgmTableObjects[Row(ptrVtlRaUgmIndex, entity)]; }
  VtlRaFcsTableDefinations& Fcs(uint16_t entity) { return ptrVtlRaFcsTableObjects[Row(ptrVtlRaFcsIndex, entity)]; }
  // Lets `ms` pass, so that the next poll of a module is due.
  void Wait(uint32_t ms) { time_.AdvanceMs(ms); }
};

}  // namespace remcomtest
