// The alarm detection sweep: round robin over the two property tables, as
// many rows per call as keep a whole sweep within kSweepPeriodMs, with the
// persistence time, the deadband and the published alarm counts.
#pragma once
#include <cstdint>

#include "IndexTable.h"

// The periodic routine of the main loop: log initialisation, one sweep step
// with the detection-control handling, the pending configuration-change trap.
void SnmpMain();
// One step of the sweep: the rows due by now, at least one of each table.
void CheckAllAlarms();
void CheckForAnalogAlarms(IndexRow* row);
void CheckForDiscreteAlarms(IndexRow* row, uint16_t rowNumber);

// Flags the ENTITY-MIB configuration-change trap for the next SnmpMain.
void FlagEntityConfigChange();

// The millisecond tick the sweep measures persistence with; null restores
// get_ticks. For tests.
using AlarmTickSource = uint32_t (*)();
void SetAlarmTickSource(AlarmTickSource source);
// Both cursors back to row 0 and the change flag cleared, as at program start.
void ResetAlarmSweep();
uint16_t AnalogSweepCursor();
uint16_t DiscreteSweepCursor();

// A whole sweep of either table takes at most this long, however many rows
// it has.
constexpr uint32_t kSweepPeriodMs = 500;
