#!/usr/bin/env python3
"""Writes a remote-module file and a temperature-group file from the
documented layouts alone.

Independent of the C++ code: the container (file header, segment
descriptions, object headers, check codes), the order of the objects, their
types, versions, lengths, identifiers and names, and every record offset
below come from the format tables of the data files and of the records.

    make_remote_group_golden.py OUTPUT_DIRECTORY [--fuzz-seeds]
writes
  rom2.d    output module 122 (rows 0 of a fresh store): unit, its three
            analog properties, four outputs, entity, entity status and the
            entity's two discrete properties; 2800 bytes.
  group3.d  group 3 (row 0) with measurements 1, 2 and 4 (rows 0, 1, 2):
            group, its analog and four discrete properties, then each
            measurement with two analog and one discrete property;
            1612 + 3 x 692 bytes.
  quorvel.d the system record and its status property; 572 bytes.
The values are those the unit tests set. With --fuzz-seeds the files go,
each behind the selector byte of the data-file fuzz target that reads it
as that file, into OUTPUT_DIRECTORY as fuzz seeds instead.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from golden_container import (ABSENT_SEGMENT, FRESH_SEGMENT, file_header, object_header, put,  # noqa: E402
                              segment, text)


# Object types, segment types, property object versions and lengths.
ANALOG_DATA, DISCRETE_DATA = 3, 4
ENTITY_DATA, ENTITY_STATUS = 8, 9
UNIT_DATA, OUTPUT_DATA = 10, 13
QUORVEL_GROUP, QUORVEL_TEMP = 16, 17
SEG_UNIT, SEG_ROM, SEG_ENTITY = 5, 8, 11
SEG_GROUP, SEG_TEMP = 13, 14

# refKey values of the property records.
REF_ENT_STAT, REF_REM_UNIT, REF_QV_GROUP, REF_QV_TEMP = 3, 4, 11, 12


def analog(value_offset, ref, limits, deadband, trap):
    """An analog property, bytes 0 to 79, as restored: nominal, nothing pending."""
    r = bytearray(80)
    put(r, 0, "i", value_offset)
    put(r, 4, "IIII", 2, 2, ref, 15)        # non-volatile, supported, reference, every limit
    put(r, 20, "hhhhh", *limits, deadband)
    put(r, 30, "32s", text(trap, 32))
    put(r, 64, "I", 1)                       # nominal
    put(r, 68, "hH", 0, 1)                   # alarm value, nothing pending
    put(r, 72, "I", 0)                       # detection time
    put(r, 76, "HH", 0, 0xAAAA)              # counter (stored as 0), marker
    return bytes(r)


def discrete(value_offset, ref, values, trap, delay):
    """A discrete property of `values` valid values 1..n, bytes 0 to 227."""
    r = bytearray(228)
    put(r, 0, "i", value_offset)
    put(r, 4, "III", 2, 2, ref)
    put(r, 16, "35s", text(trap, 35))
    put(r, 51, "B", values)
    for k in range(5):
        base = 52 + 32 * k
        valid = k < values
        put(r, base, "H", k + 1 if valid else 32767)
        enable = (2 if k == 1 else 1) if valid else 1          # value 2 raises a major alarm
        support = 2 if valid else 1
        # enable, state nominal, support, obsolete text, alarm value, nothing pending, text key, offset
        put(r, base + 4, "IIIIHHIi", enable, 1, support, 0, 0, 1, 0, 0)
    put(r, 212, "III", 1, 0, delay)          # nominal, detection time, delay
    put(r, 224, "HH", 0, 0xA55A)
    return bytes(r)


# ---------------------------------------------------------------- rom2.d

ROM_ENTITY = 122


def unit_record():
    r = bytearray(48)
    put(r, 0, "HHhBB", 0x5AA5, 1, 0, 0, 0)   # marker, control enabled, spares
    put(r, 8, "i", 7)                         # first spare word
    return bytes(r)


def output_record(n):
    r = bytearray(160)
    put(r, 0, "HHI", 0, 1, n - 1)             # no marker, type 1, mode
    put(r, 8, "36s", text("Breaker %d" % n, 36))
    put(r, 44, "36s", text("Open", 36))
    put(r, 80, "36s", text("Closed", 36))
    put(r, 116, "Hh", 1 if n % 2 else 2, 0)   # requested state
    return bytes(r)


def entity_record():
    r = bytearray(488)
    put(r, 0, "HH", 0xABAB, ROM_ENTITY)
    put(r, 4, "36s", text("Remote Output Monitor", 36))
    put(r, 104, "HHHh", 1, 9, 2, 0)           # contained in 1, class module, position 2
    put(r, 112, "36s", text("ROM 2", 36))
    put(r, 220, "36s", text(" ", 36))          # software revision
    put(r, 256, "36s", text("SN-0042", 36))
    put(r, 292, "36s", text("Vantrel", 36))
    put(r, 328, "36s", text("VTL-ROM-1", 36))
    put(r, 364, "36s", text("Relay panel, east", 36))
    put(r, 400, "36s", text(" ", 36))          # asset
    put(r, 436, "hBB", 1, 1, 0)               # field-replaceable, alias set by the operator
    return bytes(r)


def entity_status_record():
    r = bytearray(48)
    put(r, 0, "H", 0x5AA5)
    return bytes(r)


def rom_file():
    segments = [segment(SEG_UNIT, 1, 3, 0), segment(SEG_ROM, 4, 0, 0), segment(SEG_ENTITY, 2, 0, 2),
                ABSENT_SEGMENT, FRESH_SEGMENT, FRESH_SEGMENT]
    out = file_header(segments)
    out += object_header(UNIT_DATA, 1, 48, ROM_ENTITY, "Remote Unit Data") + unit_record()
    # Unit row 0: temperature at byte 50, humidity at 52; an output module
    # has no AC voltage property, so its record was never initialised.
    out += object_header(ANALOG_DATA, 1, 80, 1, "RemUnitTemperatureAP") + \
        analog(50, REF_REM_UNIT, (10, 15, 40, 50), 2, "Temperature")
    out += object_header(ANALOG_DATA, 1, 80, 2, "RemUnitAcVoltageAP") + bytes(80)
    out += object_header(ANALOG_DATA, 1, 80, 3, "RemUnitHumidityAP") + \
        analog(52, REF_REM_UNIT, (5, 20, 70, 85), 3, "Humidity")
    for n in range(1, 5):
        out += object_header(OUTPUT_DATA, 1, 160, ROM_ENTITY, "Output Data") + output_record(n)
    out += object_header(ENTITY_DATA, 1, 488, ROM_ENTITY, "Entity Data") + entity_record()
    out += object_header(ENTITY_STATUS, 2, 48, ROM_ENTITY, "Entity Status") + entity_status_record()
    # Entity row 0: com status at byte 48, composite status at 50.
    out += object_header(DISCRETE_DATA, 2, 228, 1, "EntityComStatusDP") + \
        discrete(48, REF_ENT_STAT, 3, "ROM Communications", 30)
    out += object_header(DISCRETE_DATA, 2, 228, 2, "EntityCompositeStatusDP") + \
        discrete(50, REF_ENT_STAT, 2, "ROM Composite Alarm", 0)
    assert len(out) == 2800
    return out


# ---------------------------------------------------------------- group3.d

GROUP = 3
MEASUREMENTS = (1, 2, 4)


def group_record():
    r = bytearray(100)
    put(r, 0, "HBB", 0x7AA7, 2, 5)            # marker, ambient sensor on module 2 input 5
    put(r, 4, "hh", 310, 5100)                # critical event temperature, current
    put(r, 8, "Ihh", 70, 210, 6100)           # thermal runaway time, temperature, current
    put(r, 16, "Ihh", 40, 220, 750)           # battery aging time, temperature, current
    put(r, 24, "h", 55)                       # float baseline current
    put(r, 26, "10s", text("12:30", 10))
    put(r, 36, "I", 1700000000)               # last discharge
    put(r, 40, "12s", text("2023-11-14", 12))
    put(r, 52, "BBBBBB", 3, 2, 1, 2, 3, 1)    # breaker module, output, delta check, DISABLED, logging
    return bytes(r)


def measurement_record(m):
    r = bytearray(64)
    put(r, 0, "HBB", 0x4AA4, GROUP, m)
    put(r, 4, "36s", text("Cell %d probe" % m, 36))
    put(r, 40, "BB", 1, m)                    # sensor on module 1, input m
    return bytes(r)


GROUP_DISCRETES = [("quorvelGroupAmbientSensorStatusDP", 102, "Ambient Sensor Status"),
                   ("quorvelGroupCriticalEventStatusDP", 110, "Critical Event"),
                   ("quorvelGroupThermalRunawayStatusDP", 112, "Thermal Runaway"),
                   ("quorvelGroupBatteryAgingStatusDP", 114, "Battery Aging")]


def group_file():
    segments = [segment(SEG_GROUP, 1, 1, 4), segment(SEG_TEMP, len(MEASUREMENTS), 2, 1), ABSENT_SEGMENT,
                FRESH_SEGMENT, FRESH_SEGMENT, FRESH_SEGMENT]
    out = file_header(segments)
    out += object_header(QUORVEL_GROUP, 1, 100, GROUP, "Quorvel Group") + group_record()
    # Group row 0: ambient temperature at byte 100, the statuses behind it.
    out += object_header(ANALOG_DATA, 1, 80, 1, "quorvelGroupAmbientTemperatureAP") + \
        analog(100, REF_QV_GROUP, (-400, -100, 300, 450), 20, "Ambient Temperature")
    for i, (label, offset, trap) in enumerate(GROUP_DISCRETES, 1):
        out += object_header(DISCRETE_DATA, 2, 228, i, label) + discrete(offset, REF_QV_GROUP, 2, trap, 10 * i)
    for row, m in enumerate(MEASUREMENTS):
        base = row * 100                      # measurement rows 0, 1, 2 of 100 bytes
        out += object_header(QUORVEL_TEMP, 1, 64, m, "Quorvel Temp Measurement") + measurement_record(m)
        out += object_header(ANALOG_DATA, 1, 80, 1, "quorvelTemperatureAP") + \
            analog(base + 64, REF_QV_TEMP, (0, 100 + m, 450, 650), 20, "Temperature %d" % m)
        out += object_header(ANALOG_DATA, 1, 80, 2, "quorvelTemperatureDeltaAP") + \
            analog(base + 68, REF_QV_TEMP, (-50, -20, 20, 50 + m), 2, "Delta Temperature %d" % m)
        out += object_header(DISCRETE_DATA, 2, 228, 1, "quorvelTemperatureSensorStatusDP") + \
            discrete(base + 66, REF_QV_TEMP, 2, "Temp Sensor Status %d" % m, 5)
    assert len(out) == 1612 + 692 * len(MEASUREMENTS)
    return out


# ---------------------------------------------------------------- quorvel.d

QUORVEL_SYS, SEG_QUORVEL_SYS, REF_QV_SYS = 18, 12, 10


def system_record():
    r = bytearray(64)
    put(r, 0, "HHH", 0x6AA6, 1, 0)            # marker, control, spare
    put(r, 16, "B", 2)                        # alarm annunciator
    return bytes(r)


def system_file():
    segments = [segment(SEG_QUORVEL_SYS, 1, 0, 1), ABSENT_SEGMENT, FRESH_SEGMENT, FRESH_SEGMENT,
                FRESH_SEGMENT, FRESH_SEGMENT]
    out = file_header(segments)
    out += object_header(QUORVEL_SYS, 1, 64, 0, "Quorvel System") + system_record()
    # The system status lies at byte 64 of the one record.
    out += object_header(DISCRETE_DATA, 2, 228, 1, "quorvelSystemStatusDP") + \
        discrete(64, REF_QV_SYS, 2, "System Status", 0)
    assert len(out) == 572
    return out


# Selector bytes of the fuzz target: 0x40 + the module's place among the 32
# identifiers (111 is 0, 122 is 9), 0x40 + 31 + the group, 0x40 + 38 the system.
FUZZ_SEEDS = [("module-rom2", 0x49, rom_file), ("module-rom2-as-rim1", 0x40, rom_file),
              ("group-3", 0x40 + 31 + GROUP, group_file), ("group-3-as-group-1", 0x40 + 32, group_file),
              ("quorvel", 0x40 + 38, system_file)]


def main():
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[2] != "--fuzz-seeds"):
        sys.exit("usage: make_remote_group_golden.py OUTPUT_DIRECTORY [--fuzz-seeds]")
    if len(sys.argv) == 3:
        for name, selector, make in FUZZ_SEEDS:
            with open(sys.argv[1] + "/" + name, "wb") as f:
                f.write(bytes([selector]) + make())
        return
    for name, data in (("rom2.d", rom_file()), ("group%d.d" % GROUP, group_file()), ("quorvel.d", system_file())):
        with open(sys.argv[1] + "/" + name, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
