#!/usr/bin/env python3
"""Writes the seed inputs of the sensor-reply, set-up file and battery model
fuzz targets into corpus/sensorframes/, corpus/setupfile/ and
corpus/batterymodel/.

A sensor-reply input is a selector byte (bits 0-1: the reading, discovery's
answers or an admittance result; the rest: how late the sensor answers, in
ms), the sensor's hardware version, the byte after which it pauses (0:
never), then what it sends. The set-up and model seeds are the test
fixtures written by tests/data/setup/make_setup_fixtures.py and a few small
texts. Run from this folder; the seeds are committed.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def out(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def sealed(payload):
    """A reply with its 16-bit sum, high byte first."""
    total = sum(payload) & 0xFFFF
    return bytes(payload) + bytes([total >> 8, total & 0xFF])


def be16(value):
    return [(value >> 8) & 0xFF, value & 0xFF]


# 0xA0 of a 12 V jar (hardware 114): 13500 mV is 864 counts, 25 C is 154.
reading = [1, 3, 0, 0, 12, 1] + be16(154) + be16(864) + be16(818)
out("sensorframes", "reading", bytes([0, 114, 0]) + sealed(reading))
out("sensorframes", "reading-late", bytes([0 | (40 << 2), 114, 5]) + sealed(reading))
out("sensorframes", "reading-bad-sum", bytes([0, 114, 0]) + sealed(reading)[:-1] + b"\x00")
out("sensorframes", "reading-short", bytes([0, 114, 0]) + bytes(reading[:5]))
out("sensorframes", "reading-long", bytes([0, 114, 0]) + sealed(reading) + b"\xaa" * 20)
out("sensorframes", "reading-2v-hw63", bytes([0, 63, 0]) + sealed([1, 3, 0, 0, 2, 3] + be16(217) + be16(652) + be16(57)))
# Discovery: the probe's answer (address 0x101002) and a ramp step's.
probe = [0xF0, 3, 0, 114, 12, 0, 0, 0x10, 0x10, 0x02]
out("sensorframes", "probe", bytes([1, 114, 0]) + sealed(probe))
out("sensorframes", "ramp", bytes([1, 115, 0]) + sealed([0xFD, 3, 115, 12] + be16(750)))
# An admittance result: type 12, constant 17, 13500 voltage counts, 510 counts.
admittance = [1, 3, 0, 0, 12, 1] + be16(17) + be16(13500) + be16(510)
out("sensorframes", "admittance", bytes([2, 114, 0]) + sealed(admittance))
out("sensorframes", "admittance-type2", bytes([2, 112, 0]) + sealed([1, 3, 0, 0, 2, 1] + be16(10) + be16(2100) + be16(1017)))
out("sensorframes", "admittance-error", bytes([2, 114, 0]) + sealed([1, 3, 0, 0, 12, 1] + be16(17) + be16(13500) + be16(6144)))
out("sensorframes", "admittance-too-big", bytes([2, 114, 0]) + sealed([1, 3, 0, 0, 12, 1] + be16(30000) + be16(30000) + be16(20)))

with tempfile.TemporaryDirectory() as folder:
    for vst in (2, 3):
        subprocess.run([sys.executable, os.path.join(HERE, "..", "data", "setup", "make_setup_fixtures.py"), folder,
                        "--vst", str(vst)], check=True)
        with open(os.path.join(folder, "SETUP.CSV"), "rb") as f:
            out("setupfile", "site-vst%d" % vst, f.read())
    with open(os.path.join(folder, "batterySpecs.csv"), "rb") as f:
        specs = f.read()
out("batterymodel", "fixture", specs)
out("batterymodel", "named-first", b"AGM-200\n" + specs)
out("batterymodel", "one-model", b"AGM-200,6,200,10,1400,400,250,200,150,120,80,60,50,30,22,18,15,13,11,10,8,4\r\n")
out("batterymodel", "short-row", b"12V,6,100,,,300,x,,5.5\n")

out("setupfile", "rows", b"Vantrel,Initial Cell Admittance,String Voltage\r\n#jars,4,,\r\n#volt,12\r\n"
    b"#SV,\r\nHIHI,56.4\r\nHI,55.2\r\nLO,50.4\r\nLOLO,48.0\r\nDeadband,0.5\r\nEnable,15\r\n"
    b"#SDA,3\r\n#SCC,2\r\n#vst,,,,,,,,,2\r\n#ivs,A,A\r\n$\r\n")
out("setupfile", "fraction-next-row", b"#add,14\r\nFloat 2.25V,13,\r\n#SDA,9\r\n$")
