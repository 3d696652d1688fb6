#include "AlarmProperties.h"

void AnalogPropertyInit(const OID*, AnalogProperties*, key_t, uint16_t, int, refKey, int16_t, int16_t, int16_t,
                        int16_t, int16_t, int16_t, const char*) {}
uint32_t DiscretePropertyInit(const OID*, DiscreteProperties*, key_t, uint16_t, int, refKey, uint8_t, const char*) {
  return 1;
}
uint16_t AddPropertyEntry(IndexColumn*, const OID*, unsigned, uint16_t, key_t) { return kNoRow; }
void AnalogPropertyRemove(AnalogProperties*) {}
void DiscretePropertyRemove(DiscreteProperties*) {}
uint16_t RemovePropertyEntry(IndexColumn*, void*) { return kNoRow; }
uint16_t RemovePropertyEntryByOid(OidIndexColumn*, const OID*) { return kNoRow; }
uint16_t DisablePropertyEntry(IndexColumn*, void*) { return kNoRow; }
uint16_t EnablePropertyEntry(IndexColumn*, void*) { return kNoRow; }
uint16_t DiscretePropertiesFindValue(const DiscreteProperties*, uint16_t) { return kNoRow; }
void ProcessSummaryAlarmStatusAnalog(cas, unsigned, WorkingAlarmStatus*) {}
void ProcessSummaryAlarmStatusDiscrete(DiscreteAlarmState, unsigned, WorkingAlarmStatus*) {}
uint8_t GetAnalogAlarmStatus(const AnalogProperties*, uint8_t summaryStatus) { return summaryStatus; }
uint8_t GetDiscreteAlarmStatus(const DiscreteProperties*, uint8_t summaryStatus) { return summaryStatus; }
int CurrentAlarmTableUpdate(const OID*, int16_t, AlarmState) { return 0; }
void AnalogPropertiesDisplay(const AnalogProperties*) {}
void DiscretePropertiesDisplay(const DiscreteProperties*) {}
void DiscretePropertiesStateDisplay(DiscreteAlarmState) {}
void DiscretePropertiesStorageDisplay(ObjectStorage) {}
