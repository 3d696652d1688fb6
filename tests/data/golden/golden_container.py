"""The data-file container as the golden writers pack it: check codes, segment
descriptions, the file header and object headers, and field packing.

Independent of the C++ code: every offset, width and constant below comes
from the format tables of the data-file container.
"""
import struct


def check_code(data):
    """Two's-complement negation of the byte sum of all but the last 4 bytes."""
    return (-sum(data[:-4])) & 0xFFFFFFFF


def sealed(data):
    data = bytearray(data)
    struct.pack_into("<I", data, len(data) - 4, check_code(data))
    return bytes(data)


def put(buffer, offset, fmt, *values):
    struct.pack_into("<" + fmt, buffer, offset, *values)


def text(value, width):
    raw = value.encode()
    assert len(raw) < width
    return raw + bytes(width - len(raw))


def segment(kind, objects, analogs, discretes):
    return sealed(struct.pack("<IIIHHH2xI", 24, 1, kind, objects, analogs, discretes, 0))


# A segment as initialised (24, 1, no type, no counts, sealed): 0xFFFFFFE7.
FRESH_SEGMENT = segment(0, 0, 0, 0)
assert FRESH_SEGMENT[20:] == struct.pack("<I", 0xFFFFFFE7)
# Initialised, then marked absent: the length alone becomes 0, the code stays.
ABSENT_SEGMENT = struct.pack("<I", 0) + FRESH_SEGMENT[4:]
# Never initialised: all zero.
ZERO_SEGMENT = bytes(24)


def file_header(segments, filler=ZERO_SEGMENT):
    """The 160-byte file header; segments past those given are `filler`."""
    segments = list(segments) + [filler] * (6 - len(segments))
    assert len(segments) == 6
    body = struct.pack("<II", 160, 1) + b"".join(segments) + struct.pack("<Ii", 0xAAAAAAAA, 0)
    assert len(body) == 160
    return sealed(body)


def object_header(obj_type, version, length, obj_id, name):
    raw = name.encode()[:31]
    body = struct.pack("<IIIIII32si", 60, 1, obj_type, version, length, obj_id, raw, 0)
    assert len(body) == 60
    return sealed(body)
