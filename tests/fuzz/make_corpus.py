#!/usr/bin/env python3
"""Writes the seed inputs of the data-file fuzz target into corpus/datafile/.

An input is one selector byte (bit 7: a file header follows; the value
modulo 10 chooses the first reader, the next reader follows for each object)
and then the file's bytes. Run from this folder; the seeds are committed.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "data", "golden"))
import make_golden as g  # noqa: E402

OUT = os.path.join(os.path.dirname(__file__), "corpus", "datafile")


def seed(name, selector, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(bytes([selector]) + data)


def record(length, marker_offset=0, marker=None, fmt="H"):
    r = bytearray(length)
    for i in range(length):
        r[i] = (i * 7 + 3) & 0xFF
    if marker is not None:
        g.put(r, marker_offset, fmt, marker)
    return bytes(r)


os.makedirs(OUT, exist_ok=True)
seed("golden-file", 0x80 + 2, g.objects_file())
# One object of each kind, the selector choosing its reader first.
kinds = [
    ("nonvolatile", 0, 2, 1, g.nonvolatile()),
    ("site", 1, 7, 1, record(268)),
    ("entity", 2, 8, 1, record(488, 0, 0xABAB)),
    ("string", 3, 5, 1, g.string_record()),
    ("vstring", 4, 15, 1, record(220)),
    ("jar", 5, 6, 2, record(140, 0, 0xAAA6)),
    ("birth", 6, 21, 1, record(648, 0, 0xAAA6)),
    ("analog", 7, 3, 1, g.analog(1, 1)),
    ("discrete", 8, 4, 2, g.discrete(1, 1)),
]
for name, selector, obj_type, version, data in kinds:
    body = g.object_header(obj_type, version, len(data), 1, name) + data
    if name == "entity":
        status = record(48, 0, 0x5AA5)
        body += g.object_header(9, 2, len(status), 1, "Entity Status") + status
    seed(name, selector, body)
# Old versions and a record longer than its kind stores.
seed("jar-v1", 5, g.object_header(6, 1, 140, 3, "Jar Data") + record(140, 0, 0xAAA6))
seed("discrete-v1", 8, g.object_header(4, 1, 228, 1, "Old") + g.discrete(2, 1))
seed("site-long", 1, g.object_header(7, 1, 400, 0, "Site Data") + record(400))
