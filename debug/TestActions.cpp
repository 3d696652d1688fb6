// The console's two test actions, for exercising the alarm engine on a test
// controller: they change records that other programs own.
#include "AlarmProperties.h"
#include "Console.h"
#include "DebugConsole.h"
#include "SharedSegments.h"

namespace {

constexpr int kCurrentAlarmStrings = 6;

}  // namespace

void AlarmGenerator() {
  VtlBatVirtualStringDefinations& first = ptrVtlBatVirtualStringObjects[0];
  for (int loop = 0; loop < kGeneratorLoops && !DebugStopRequested(); ++loop) {
    ConsolePrintf("Alarm Generator. loop %d \n\r\n\r", loop);
    first.usVtlBatVirtualStringVoltage = 0;
    DebugPause(kGeneratorPauseMs);
    first.usVtlBatVirtualStringVoltage = kGeneratorHighVoltage;
    DebugPause(kGeneratorPauseMs);
  }
}

void SetCurrentAlarmsSupported() {
  for (int row = 0; row < kCurrentAlarmStrings; ++row) {
    ptrVtlBatStringCurrentAP[row].eSupported = Support::supported;
    ptrVtlBatStringDischargeCurrentAP[row].eSupported = Support::supported;
    ptrVtlBatStringRippleCurrentAP[row].eSupported = Support::supported;
  }
  ConsolePrintf("Set all the Current Alarms to supported\n\r");
}
