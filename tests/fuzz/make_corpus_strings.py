#!/usr/bin/env python3
"""Writes the seed inputs of the string-files fuzz target into corpus/stringfiles/.

An input is one selector byte (bits 0-1: 0 miscData.d, 1 a string file,
2 a combined virtual-string file, 3 a substring file; the rest chooses
which) and then the file's bytes. Run from this folder; the seeds are
committed.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "data", "golden"))
import golden_container as g  # noqa: E402  (the container primitives)
import make_golden_strings as s  # noqa: E402

OUT = os.path.join(os.path.dirname(__file__), "corpus", "stringfiles")

VSTRING_ANALOG = ["VirtualStringVoltageAP", "VirtualStringCurrentAP", "VirtualStringJarVoltageDeltaAP",
                  "VirtualStringDischargeCurrentAP", "VirtualStringRippleCurrentAP"]
VSTRING_DISCRETE = ["VirtualStringDischargeStatusDP", "VirtualStringSensorComStatusDP",
                    "VirtualStringAggregateAdmitStat", "VirtualStringBatteryPackAlarmSt"]


def seed(name, selector, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(bytes([selector]) + data)


def vstring_file(entity_id):
    r = bytearray(220)
    g.put(r, 0, "HHHH", 0xAAAA, 4, 0, 1)
    g.put(r, 8, "33s", g.text("Virtual %d" % entity_id, 33))
    g.put(r, 64, "H", entity_id)
    out = g.file_header([g.segment(10, 1, 5, 4)])
    out += g.object_header(15, 1, 220, 15, "Virtual String Data") + bytes(r)
    for i, label in enumerate(VSTRING_ANALOG, 1):
        out += g.object_header(3, 1, 80, i, label) + s.analog_property(
            2 + 2 * i, 8, 15, (1, 2, 3, 4, 1), "Virtual analog %d" % i)
    for i, label in enumerate(VSTRING_DISCRETE, 1):
        out += g.object_header(4, 2, 228, i, label) + s.discrete_property(
            100 + 2 * i, 8, "Virtual discrete %d" % i, [1, 2], 0)
    assert len(out) == 2292
    return out


def with_version(data, at, version):
    """The object header at `at` with another object version, sealed again."""
    data = bytearray(data)
    struct.pack_into("<I", data, at + 12, version)
    header = g.sealed(bytes(data[at:at + 60]))
    data[at:at + 60] = header
    return bytes(data)


os.makedirs(OUT, exist_ok=True)
misc = s.misc_file()
string = s.string_file()
seed("misc", 0, misc)
seed("misc-short", 0, misc[:1000])
seed("string1", 1, string)
seed("string1-jar1-v1", 1, with_version(string, 2004, 1))
seed("string1-cut", 1, string[:2004 + 500])
seed("vstringB", 2 + (1 << 2), vstring_file(2))
seed("vstring202", 3 + (1 << 2), vstring_file(202))
