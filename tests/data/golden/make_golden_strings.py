#!/usr/bin/env python3
"""Writes a reference miscData.d and a two-jar string1.d from the documented
record layouts alone.

Independent of the C++ code: every offset and width below comes from the
format tables of the data files and of the records they carry. The unit
tests read these files with the C++ readers and compare the C++ writers'
output with them byte for byte.

    make_golden_strings.py OUTPUT_DIRECTORY

The values are those the unit test sets field by field. Rows: the
controller's entity and string 1 sit in row 0, jars 1 and 2 in rows 0 and 1.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_golden as g  # noqa: E402  (container primitives and the nonvolatile record)

put = g.put
text = g.text

# refKey values of the watched segments.
REF_JAR = 2
REF_ENT_STAT = 3
REF_CTLR = 13

SITE_BYTES = 312
JAR_BYTES = 240
ENTITY_STATUS_BYTES = 100


# ---------------------------------------------------------------- properties

def analog_property(value_offset, ref, enable, limits, trap_text):
    """AnalogProperties bytes 0 to 79: settings from the file, nominal state."""
    r = bytearray(80)
    put(r, 0, "i", value_offset)
    put(r, 4, "III", 2, 2, ref)                  # nonvolatile storage, supported, reference
    put(r, 16, "I", enable)
    put(r, 20, "hhhhh", *limits)                 # LOLO, LO, HI, HIHI, deadband
    put(r, 30, "32s", text(trap_text, 32))
    put(r, 64, "I", 1)                           # casNominal
    put(r, 68, "hH", 0, 1)                       # alarm value, nothing pending
    put(r, 72, "I", 0)                           # detection time
    put(r, 76, "HH", 0, 0xAAAA)                  # counter (stored as 0), marker
    return bytes(r)


def discrete_property(value_offset, ref, trap_text, enables, delay):
    """DiscreteProperties bytes 0 to 227; one value per entry of `enables`."""
    r = bytearray(228)
    put(r, 0, "i", value_offset)
    put(r, 4, "III", 2, 2, ref)
    put(r, 16, "35s", text(trap_text, 35))
    put(r, 51, "B", len(enables))
    for k in range(5):
        base = 52 + 32 * k
        used = k < len(enables)
        put(r, base, "H", k + 1 if used else 32767)
        put(r, base + 4, "IIIIHHIi",
            enables[k] if used else 1,          # discreteDisable 1, major 2, minor 3
            1,                                   # dasNominal
            2 if used else 1,                    # supported / unsupported
            0, 0, 1, 0, 0)                       # obsolete pointer, alarm value, nothing pending, no text
    put(r, 212, "III", 1, 0, delay)              # nominal, detection time, delay
    put(r, 224, "HH", 0, 0xA55A)
    return bytes(r)


# ---------------------------------------------------------------- miscData.d

def site_record():
    """VtlBatAgentDefinations bytes 0 to 267."""
    r = bytearray(268)
    put(r, 0, "HHHh", 0xA55A, 30, 1, 0)
    put(r, 8, "36s", text("Plant North, Room 4", 36))
    put(r, 44, "BBBB", 2, 0, 1, 1)               # event logging, spare, virtual strings off, physical display
    put(r, 48, "IIII", 0x01000000, 0x03000000, 0, 0x30000000)
    put(r, 64, "BBBB", 1, 0, 0, 0)
    put(r, 68, "128s", text("Batteries replaced 2023", 128))
    put(r, 196, "BBH", 2, 0, 240)                # maintenance mode, spare, time-out
    put(r, 200 + 16 * 4, "I", 0x12345678)        # the last spare word
    return bytes(r)


def entity_record():
    """EntityPhyDefinations, all 488 bytes: the controller, entity 1."""
    r = bytearray(488)
    put(r, 0, "HH", 0xABAB, 1)
    put(r, 4, "36s", text("Battery monitoring controller", 36))
    put(r, 40, "7H", 1, 3, 6, 1, 4, 1, 32473)
    put(r, 104, "HHHh", 0, 3, 0, 0)              # contained in, class, position, spare
    names = ["GN5", "B", "2.1", "5.0.3", "SN-0001", "Vantrel", "VTL-QX-GN5", "Main controller", "A-17"]
    for i, name in enumerate(names):
        put(r, 112 + 36 * i, "36s", text(name, 36))
    put(r, 436, "hBB", 2, 1, 0)                  # not replaceable, alias set by the operator
    put(r, 440, "BBBB", 1, 0, 0, 0)
    put(r, 444, "Hh", 0, 0)                      # counter stored as 0
    put(r, 448 + 19 * 2, "h", 7)
    return bytes(r)


def entity_status_record():
    """VtlEntityStatusTableDefinations bytes 0 to 47."""
    r = bytearray(48)
    put(r, 0, "H", 0x5AA5)
    put(r, 2, "46s", text("status kept", 46))
    return bytes(r)


def misc_file(entity_row=0):
    out = g.file_header([g.segment(3, 2, 1, 2), g.segment(11, 2, 0, 2)])
    out += g.object_header(2, 1, 468, 1, "NonvolatileData") + g.nonvolatile()
    out += g.object_header(7, 1, 268, 0, "Site Data") + site_record()
    out += g.object_header(3, 1, 80, 1, "FreeDriveSpaceAP") + analog_property(
        276, REF_CTLR, 3, (10, 50, 0, 0, 5), "Free Drive Space")
    out += g.object_header(4, 2, 228, 1, "ThumbDriveStatusDP") + discrete_property(
        290, REF_CTLR, "Thumb Drive Status", [1, 3, 2], 0)
    out += g.object_header(4, 2, 228, 2, "ControllerStatusDP") + discrete_property(
        292, REF_CTLR, "Controller Status", [1, 2], 60)
    out += g.object_header(8, 1, 488, 1, "Entity Data") + entity_record()
    out += g.object_header(9, 2, 48, 1, "Entity Status") + entity_status_record()
    base = entity_row * ENTITY_STATUS_BYTES
    out += g.object_header(4, 2, 228, 1, "EntityComStatusDP") + discrete_property(
        base + 48, REF_ENT_STAT, "Communications", [1, 2, 3], 0)
    out += g.object_header(4, 2, 228, 2, "EntityCompositeStatusDP") + discrete_property(
        base + 50, REF_ENT_STAT, "Composite Alarm", [1, 2], 10)
    assert len(out) == 2964
    return out


# ---------------------------------------------------------------- string1.d

STRING_NUMBER = 1
STRING_ROW = 0
JAR_ROWS = {1: 0, 2: 1}
JAR_ANALOG = [("BatteryTemperatureAP", 144, "Temperature"), ("BatteryVoltageAP", 142, "Voltage"),
              ("BatteryCellCondChangeAP", 146, "Admittance Change")]


def string_record():
    r = bytearray(g.string_record())
    put(r, 2, "H", 2)                            # two jars
    return bytes(r)


def jar_record(jar):
    """VtlBatJarDefinations bytes 0 to 139."""
    r = bytearray(140)
    put(r, 0, "HHHh", 0xAAA6, 1, 1, 0)
    put(r, 8, "36s", text("String 1 Jar %d" % jar, 36))
    put(r, 44, "Hh", 1500 + jar, 0)
    put(r, 48, "12s", text("0102231200", 12))
    put(r, 60, "Hhh", 0, -5 * jar, 12)
    put(r, 66, "HHBB", 3, 4, 0, 0)
    put(r, 72, "III", 0x100 + jar, 1700000000 + jar, 0)
    put(r, 80, "HH", 1480 + jar, 0)
    put(r, 84, "12s", text("1511231830", 12))
    put(r, 96, "Hh", 1490 + jar, 0)
    put(r, 100, "I", 1700000100 + jar)
    put(r, 104 + 35, "B", jar)                   # the last spare byte
    return bytes(r)


def string_file():
    out = g.file_header([g.segment(1, 1, 5, 3), g.segment(2, 1, 3, 1)])
    out += g.object_header(5, 1, 220, STRING_NUMBER, "String Data") + string_record()
    for i, label in enumerate(g.ANALOG_LABELS, 1):
        out += g.object_header(3, 1, 80, i, label) + g.analog(i, STRING_ROW)
    for i, label in enumerate(g.DISCRETE_LABELS, 1):
        out += g.object_header(4, 2, 228, i, label) + g.discrete(i, STRING_ROW)
    for jar, row in JAR_ROWS.items():
        out += g.object_header(6, 2, 140, jar, "Jar Data") + jar_record(jar)
        for i, (label, field, name) in enumerate(JAR_ANALOG, 1):
            out += g.object_header(3, 1, 80, i, label) + analog_property(
                row * JAR_BYTES + field, REF_JAR, 15, (100 * i, 110 * i, 150 * i, 160 * i, i + jar),
                "Jar %d %s" % (jar, name))
        out += g.object_header(4, 2, 228, 1, "BatteryElectrolyteLevelDP") + discrete_property(
            row * JAR_BYTES + 156, REF_JAR, "Jar %d Electrolyte" % jar, [1, 2, 2, 3, 1], 5 * jar)
    assert len(out) == 2004 + 908 * 2
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_golden_strings.py OUTPUT_DIRECTORY")
    for name, data in (("miscData.d", misc_file()), ("string1.d", string_file())):
        with open(os.path.join(sys.argv[1], name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
