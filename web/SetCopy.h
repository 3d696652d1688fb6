// The operations that copy one setting to many records.
#pragma once
#include <cstddef>

#include "SetData.h"

// Analog operation 12: the target jar's limits to every jar of its string or
// virtual string. Operation 13: the target string's limits to its siblings.
void CopyAnalogToJars(WebCall& call);
void CopyAnalogToStrings(WebCall& call);
// Operations 23 to 25: one valid value's enable on the electrolyte-level
// property of every jar of the target string.
void SetElectrolyteEnableOnString(WebCall& call, size_t valueIndex, DiscreteAlarmEnable enable);
// Operations 31, 32 and 33.
void CopyDiscreteJarAlarms(WebCall& call);
void CopyDiscreteStringAlarms(WebCall& call);
void CopyDiscreteAlarms(const DiscreteProperties* source, DiscreteProperties* array, int count);
// Text operation 90: the name to every virtual string of the target's parent.
void NameSiblingVirtualStrings(WebCall& call);
