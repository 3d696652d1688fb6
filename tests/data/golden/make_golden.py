#!/usr/bin/env python3
"""Writes reference data files from the documented record layouts alone.

Independent of the C++ code: every offset and width below comes from the
format tables of the data files and records. The unit tests read these files
with the C++ readers and compare the C++ writers' output with them.

    make_golden.py OUTPUT_DIRECTORY
writes objects.d: a nonvolatile object, then string 2 with its five analog
and three discrete alarm properties. The values are those the unit test sets.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from golden_container import file_header, object_header, put, segment, text  # noqa: E402,F401


# ---------------------------------------------------------------- records

def nonvolatile():
    r = bytearray(468)
    put(r, 0, "I", 0xAAA00AAA)
    put(r, 4, "32s", text("admin-one", 32))
    put(r, 36, "32s", text("second pass", 32))
    put(r, 68, "h", -60)            # gmtTimeOffset
    put(r, 72, "i", 0)              # testFixture
    put(r, 76, "h", 24)             # jars23or24
    put(r, 78, "H", 2)              # alarmDetectionControl
    put(r, 80, "I", 5000)           # minimumAlarmTime
    put(r, 84, "h", -3)             # conductanceCal2V
    put(r, 86, "h", 7)              # conductanceCal12V
    put(r, 88, "i", 3600000)
    put(r, 92, "i", 900000)
    put(r, 96, "i", 600000)
    put(r, 100, "B", 1)             # useMeasuredStringVoltage
    put(r, 101, "B", 1)             # ucDisableEthReset
    put(r, 104, "i", -3600)         # timezoneOffset
    put(r, 112, "I", 1)             # uiResetSource
    put(r, 116, "I", 3)             # uiWatchdogResetCount
    put(r, 120, "I", 2)             # uiProcessCrashes
    put(r, 124, "BBH", 2, 5, 502)   # Modbus enable, unit, port
    put(r, 128 + 84 * 4, "I", 0x5EED)  # the last spare word
    return bytes(r)


def string_record():
    r = bytearray(220)
    put(r, 0, "HHHH", 0xCCC6, 24, 0, 1)
    put(r, 8, "33s", text("Main Bank String", 33))
    put(r, 41, "BBB", 1, 0, 2)
    put(r, 44, "I", 100000)
    put(r, 48, "BB", 1, 0)
    put(r, 50, "HH", 7, 0)
    put(r, 54, "BB", 3, 2)
    put(r, 56, "HH", 520, 120)
    put(r, 64, "BB", 0, 0)
    put(r, 66, "33s", text("GNB-100", 33))
    put(r, 99, "B", 1)
    put(r, 100, "II", 946702800, 946702800)
    put(r, 108, "BBBB", 1, 0, 0, 1)
    put(r, 112, "I", 3600)
    put(r, 116, "B", 1)
    put(r, 118, "H", 60)
    put(r, 120, "I", 1700000000)
    put(r, 124, "33s", text("Vendor", 33))
    put(r, 157, "B", 1)
    put(r, 158, "h", -40)
    return bytes(r)


def analog(i, row):
    """Analog property i (1 to 5) of the string's row; bytes 0 to 79."""
    r = bytearray(80)
    put(r, 0, "i", row * 364 + 220 + 2 * i)      # valueOffset
    put(r, 4, "III", 2, 2, 1)                     # storage, supported, eRef string
    put(r, 16, "I", 15 if i % 2 else 6)           # enables
    put(r, 20, "hhhhh", -100 * i, -10 * i, 10 * i, 100 * i, i)
    put(r, 30, "32s", text("String analog %d" % i, 32))
    put(r, 64, "I", 1)                            # nominal
    put(r, 68, "hH", 0, 1)                        # alarm value, nothing pending
    put(r, 72, "I", 0)
    put(r, 76, "HH", 0, 0xAAAA)                   # counter, marker
    return bytes(r)


def discrete(i, row):
    """Discrete property i (1 to 3) of the string's row; bytes 0 to 227."""
    r = bytearray(228)
    put(r, 0, "i", row * 364 + 300 + 2 * i)
    put(r, 4, "III", 2, 2, 1)
    put(r, 16, "35s", text("String discrete %d" % i, 35))
    put(r, 51, "B", 2)
    for k in range(5):
        base = 52 + 32 * k
        value = k + 1 if k < 2 else 32767
        enable = (2 if k == 1 else 1) if k < 2 else 1
        support = 2 if k < 2 else 1
        put(r, base, "H", value)
        put(r, base + 4, "IIIIHHIi", enable, 1, support, 0, 0, 1, 0, 0)
    put(r, 212, "III", 1, 0, 30 * i)              # state, detection time, delay
    put(r, 224, "HH", 0, 0xA55A)
    return bytes(r)


ANALOG_LABELS = ["StringVoltageAP", "StringCurrentAP", "StringJarVoltageDeltaAP",
                 "StringDischargeCurrentAP", "StringRippleCurrentAP"]
DISCRETE_LABELS = ["StringDischargeStatusDP", "StringSensorComStatusDP", "StringAggregateAdmitStatusDP"]
STRING_NUMBER = 2
STRING_ROW = 1


def objects_file():
    out = file_header([segment(3, 1, 0, 0), segment(1, 1, 5, 3)])
    out += object_header(2, 1, 468, 1, "NonvolatileData") + nonvolatile()
    out += object_header(5, 1, 220, STRING_NUMBER, "String Data") + string_record()
    for i, label in enumerate(ANALOG_LABELS, 1):
        out += object_header(3, 1, 80, i, label) + analog(i, STRING_ROW)
    for i, label in enumerate(DISCRETE_LABELS, 1):
        out += object_header(4, 2, 228, i, label) + discrete(i, STRING_ROW)
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_golden.py OUTPUT_DIRECTORY")
    data = objects_file()
    assert len(data) == 160 + 60 + 468 + 60 + 220 + 5 * (60 + 80) + 3 * (60 + 228)
    with open(sys.argv[1] + "/objects.d", "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
