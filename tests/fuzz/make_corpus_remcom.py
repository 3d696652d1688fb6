#!/usr/bin/env python3
"""Writes the seed inputs of the R-Bus reply and pack answer fuzz targets
into corpus/rbusreply/ and corpus/packanswer/.

rbusreply: one selector byte (bits 0-2 the kind, bit 3 a probe, bit 7
sealed) and a module's reply. packanswer: one selector byte (bits 0-2 the
request, bit 7 sealed) and a Modbus interface module's fetch reply. Run from
this folder; the seeds are committed.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def rbus_sum(frame):
    return sum(b for i, b in enumerate(frame) if i not in (len(frame) - 3, len(frame) - 2)) & 0xFFFF


def seal(frame):
    frame[0] = 0x55
    frame[1] = len(frame) - 2
    frame[-1] = 0x55
    s = rbus_sum(frame)
    frame[-3], frame[-2] = s >> 8, s & 0xFF
    return frame


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def write(folder, name, selector, data):
    with open(os.path.join(HERE, "corpus", folder, name), "wb") as f:
        f.write(bytes([selector]) + bytes(data))


def module_reply(kind, length, fill):
    r = bytearray(length)
    r[2], r[3], r[4], r[5] = kind, 1, 17, 10
    for i in range(6, length - 3):
        r[i] = fill(i)
    return seal(r)


# Replies of each kind as the modules send them, and damaged ones.
LENGTHS = {1: 28, 2: 14, 3: 22, 4: 22, 5: 30}
for index, kind in enumerate((1, 2, 3, 4, 5)):
    good = module_reply(kind, LENGTHS[kind], lambda i: (i * 37 + 11) & 0xFF)
    write("rbusreply", f"{kind}-good", index, good)
    write("rbusreply", f"{kind}-probe", index | 0x08, good)
    bad = bytearray(good)
    bad[7] ^= 1
    write("rbusreply", f"{kind}-badsum", index, bad)
    write("rbusreply", f"{kind}-short", index | 0x80, good[:11])
    other = bytearray(good)
    other[2] = (kind % 5) + 1
    write("rbusreply", f"{kind}-othertype", index | 0x08, seal(other))
# An input module whose humidity count squares past 32 bits.
write("rbusreply", "1-humidity-high", 0, module_reply(1, 28, lambda i: 0xEF if i in (9, 10) else 0x20))
# A float current sensor with its flags: good, discharge, no float reading.
for flags in (0x01, 0x05, 0x09, 0x00):
    r = module_reply(3, 22, lambda i: 0x27 if i in (7, 9) else 0x10)
    r[6] = flags
    write("rbusreply", f"3-flags{flags:02x}", 2, seal(r))


def fetch_reply(server, function, data, count=None):
    answer = bytearray([server, function, len(data) if count is None else count]) + bytearray(data)
    crc = crc16(answer)
    answer += bytes([crc & 0xFF, crc >> 8])
    r = bytearray(10) + answer + bytearray(3)
    r[2], r[3], r[4], r[5], r[6] = 5, 1, 41, 10, 0
    return seal(r)


def registers(values):
    out = bytearray()
    for v in values:
        out += bytes([(v >> 8) & 0xFF, v & 0xFF])
    return out


narada = [532, 9877, 95, 0, 0, 0, 0, 0x0200, 8750, 0, 0, 0, 0, 16] + [3325] * 16 + [4, 650, 0, 1650, 640] + [0] * 12
write("packanswer", "narada-04", 0, fetch_reply(41, 0x04, registers(narada[:46])))
server_id = b"NPFC48*" + bytes([2, 5]) + b"*" + bytes([1, 0, 3, 0, 7]) + b"*" + b"SN0042*"
write("packanswer", "narada-11", 1, fetch_reply(41, 0x11, server_id))
write("packanswer", "narada-11-noend", 1, fetch_reply(41, 0x11, b"ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
holding = [20, 1, 1, 4, 5760, 90, 50, 100, 0x0105, 0x1A2B, 0x4142, 0x4344] + [0x534E] * 10 + [2023, 6, 15]
write("packanswer", "delta-03", 2, fetch_reply(5, 0x03, registers(holding)))
write("packanswer", "delta-04a", 3, fetch_reply(5, 0x04, registers([3300] * 16)))
write("packanswer", "delta-04b", 4, fetch_reply(5, 0x04, registers([75, 40, 175, 50] + [0] * 12)))
values = [512, 29000, 1000, 990, 80, 99, 3400, 3200, 30, 20, 7, 0, 0, 2, 1] + [0] * 7 + [950]
write("packanswer", "delta-04d", 5, fetch_reply(5, 0x04, registers(values)))
write("packanswer", "delta-exception", 5, fetch_reply(5, 0x84, b"", count=2))
write("packanswer", "delta-sealed-short", 0x85, fetch_reply(5, 0x04, registers([1, 2, 3])))
write("packanswer", "narada-othercount", 0, fetch_reply(41, 0x04, registers(narada[:16])))
