#!/usr/bin/env python3
"""Writes the seed inputs of the DNP3 fuzz targets into corpus/dnp3stream/
and corpus/dnp3files/ (the inputs' forms are described at the top of
Dnp3StreamFuzz.cpp and Dnp3FilesFuzz.cpp). Run from this folder; the seeds
are committed."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(folder, name, data):
    os.makedirs(os.path.join(HERE, "corpus", folder), exist_ok=True)
    with open(os.path.join(HERE, "corpus", folder, name), "wb") as f:
        f.write(data)


def frame(app, tseq=0, kind=0):
    """A record of the stream script: one transport segment of `app`."""
    data = bytes([0xC0 | (tseq & 0x3F)]) + app
    return bytes([kind, len(data)]) + data


def request(seq, function, objects=b""):
    return bytes([0xC0 | seq, function]) + objects


def segments(app, first_tseq=0):
    """A request cut into segments of 20 octets."""
    out = b""
    parts = [app[i:i + 20] for i in range(0, len(app), 20)]
    for n, part in enumerate(parts):
        th = ((first_tseq + n) & 0x3F) | (0x40 if n == 0 else 0) | (0x80 if n == len(parts) - 1 else 0)
        data = bytes([th]) + part
        out += bytes([0, len(data)]) + data
    return out


INTEGRITY = bytes([0x3C, 0x02, 0x06, 0x3C, 0x03, 0x06, 0x3C, 0x04, 0x06, 0x3C, 0x01, 0x06])
stream = {
    "integrity": (7, frame(request(0, 0x01, INTEGRITY))),
    "reset-then-confirmed": (255, bytes([0x84, 0]) + bytes([0xC0 ^ 0xC4, 0]) +
                             frame(request(1, 0x01, bytes([0x1E, 0x02, 0x00, 0x00, 0x09])), kind=0xF3 ^ 0xC4)),
    "reads": (31, frame(request(2, 0x01, bytes([0x01, 0x01, 0x00, 0x00, 0x0F, 0x14, 0x01, 0x06]))) +
              frame(request(3, 0x01, bytes([0x1E, 0x02, 0x28, 0x02, 0x00, 0x04, 0x00, 0x3C, 0x00])), 1) +
              frame(request(4, 0x01, bytes([0x6E, 0x00, 0x5B, 0x01, 0x00, 0xFE, 0x06, 0x50, 0x01, 0x06])), 2)),
    "writes": (63, frame(request(5, 0x02, bytes([0x50, 0x01, 0x00, 0x07, 0x07, 0x00]))) +
               frame(request(6, 0x02, bytes([0x32, 0x01, 0x07, 0x01]) + struct.pack("<Q", 1700000000500)[:6]), 1) +
               frame(request(7, 0x02, bytes([0x1E, 0x02, 0x28, 0x01, 0x00, 0x19, 0x00, 0x01, 0xDC, 0x05])), 2) +
               frame(request(8, 0x02, bytes([0x00, 0xF0, 0x00, 0x00, 0x00, 0x02, 0x02, 0x00, 0x04])), 3)),
    "events-confirmed": (0, frame(request(9, 0x01, bytes([0x3C, 0x02, 0x06, 0x02, 0x00, 0x07, 0x02]))) +
                         frame(bytes([0xC9, 0x00]), 1)),
    "segmented": (19, segments(request(10, 0x01, INTEGRITY + bytes([0x1E, 0x01, 0x01, 0x00, 0x00, 0x20, 0x00]) * 4))),
    "functions": (127, frame(request(11, 0x0D)) + frame(request(12, 0x17), 1) + frame(request(13, 0x18), 2) +
                  frame(request(14, 0x16, bytes([0x3C, 0x03, 0x06, 0x1E, 0x00, 0x06])), 3) +
                  frame(request(15, 0x07, bytes([0x14, 0x00, 0x06])), 4)),
    "noise-and-broadcast": (3, bytes([0x80, 7, 0x05, 0x64, 0x05, 0x00, 0x05, 0x64, 0x02]) +
                            frame(request(0, 0x02, bytes([0x50, 0x01, 0x00, 0x07, 0x07, 0x00])), kind=0x40)),
}
for name, (step, script) in stream.items():
    write("dnp3stream", name, bytes([step]) + script)


def section(tag, count, cl=0):
    s = tag + "\r\n"
    for n in range(count):
        s += "%d,object %d,%d\r\n" % (n, n, cl)
    return s + "$\r\n"


full = ("#01\r\n0\r\n33\r\n22\r\n" + section("#01s", 33, 1) + section("#01j", 22, 2) +
        "#20\r\n3\r\n3\r\n2\r\n" + section("#20c", 3) + section("#20s", 3) + section("#20j", 2) +
        "#30\r\n4\r\n54\r\n39\r\n" + section("#30c", 4) + section("#30s", 54) + section("#30j", 39) +
        "#110\r\n6\r\n1\r\n6\r\n" + section("#110c", 6) + section("#110s", 1) + section("#110j", 6))
write("dnp3files", "map-full", b"\x00" + full.encode())
write("dnp3files", "map-example", b"\x00" + b"#01\r\n2\r\n3\r\n1\r\n#01c\r\n1,first object,2,x\r\n"
      b",second object,0,x\r\n0,third object,1,x\r\n$\r\n")
write("dnp3files", "map-odd", b"\x02" + b"#01\n99999\n-4\n7\n#01s\n3,a,12\n0,b$,1\n 1,c,2\n1,d,3,e\n$\n#30\n1\n")


# Short settings files; corpus/dnp3files/settings-defaults is a file as
# gn5dnp3 writes it at its first start (copied from a root, not made here).
write("dnp3files", "settings-empty", b"\x01")
write("dnp3files", "settings-short", b"\x01" + struct.pack("<IIII", 160, 1, 0xAAAAAAAA, 0) + bytes(40))
