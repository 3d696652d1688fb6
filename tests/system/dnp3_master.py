#!/usr/bin/env python3
"""A small DNP3 master over TCP, written from IEEE 1815 (link layer FT3
frames with CRC-16/DNP, transport header, application header), for the
outstation's system test. Exits 0 when every exchange went as the standard
says, printing one line per check; exits 1 at the first that did not."""
import socket
import sys
import time

OUTSTATION, MASTER = 1, 0


def crc_dnp(data):
    crc = 0
    for octet in data:
        crc ^= octet
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA6BC if crc & 1 else crc >> 1
    crc = ~crc & 0xFFFF
    return bytes([crc & 0xFF, crc >> 8])


def frame(control, data=b"", dest=OUTSTATION, src=MASTER):
    head = bytes([0x05, 0x64, 5 + len(data), control, dest & 0xFF, dest >> 8, src & 0xFF, src >> 8])
    out = head + crc_dnp(head)
    for at in range(0, len(data), 16):
        block = data[at:at + 16]
        out += block + crc_dnp(block)
    return out


class Link:
    def __init__(self, port, source=None):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5,
                                             source_address=(source, 0) if source else None)
        self.stream = b""

    def send(self, octets):
        """Sends; a connection the outstation ended shows as no answer."""
        try:
            self.sock.sendall(octets)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def frames(self, count, wait=3.0):
        """Up to `count` frames, checked against their CRCs."""
        got = []
        end = time.time() + wait
        while len(got) < count and time.time() < end:
            parsed = self._take()
            if parsed is not None:
                got.append(parsed)
                continue
            self.sock.settimeout(max(0.01, end - time.time()))
            try:
                chunk = self.sock.recv(4096)
            except (socket.timeout, ConnectionResetError):
                break
            if not chunk:
                break
            self.stream += chunk
        return got

    def _take(self):
        s = self.stream
        if len(s) < 10:
            return None
        check(s[0] == 0x05 and s[1] == 0x64, "start octets 05 64")
        check(crc_dnp(s[0:8]) == s[8:10], "header CRC")
        length = s[2]
        data_len = length - 5
        size = 10 + data_len + 2 * ((data_len + 15) // 16)
        if len(s) < size:
            return None
        data = b""
        at = 10
        left = data_len
        while left > 0:
            n = min(16, left)
            check(crc_dnp(s[at:at + n]) == s[at + n:at + n + 2], "block CRC")
            data += s[at:at + n]
            at += n + 2
            left -= n
        self.stream = s[size:]
        return {"control": s[3], "dest": s[4] | s[5] << 8, "src": s[6] | s[7] << 8, "data": data}


def check(condition, what):
    if not condition:
        print("FAIL " + what)
        sys.exit(1)
    print("ok   " + what)


def expect_secondary(f, function, what):
    check(f["control"] & 0x40 == 0 and f["control"] & 0x0F == function, what)
    check(f["dest"] == MASTER and f["src"] == OUTSTATION, what + ": addresses")


def expect_response(f, app_seq, what):
    check(f["control"] & 0x4F == 0x44, what + ": unconfirmed user data from a primary station")
    data = f["data"]
    check(len(data) >= 5, what + ": transport and application headers")
    check(data[0] & 0xC0 == 0xC0, what + ": single segment (FIR FIN)")
    check(data[1] & 0x0F == app_seq and data[1] & 0xC0 == 0xC0, what + ": application sequence")
    check(data[2] == 0x81, what + ": RESPONSE")
    return data


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
    link = Link(port)
    read_class0 = lambda seq: bytes([0xC0 | seq, 0x01, 0x3C, 0x01, 0x06])

    link.send(frame(0xC9))  # REQUEST LINK STATUS
    expect_secondary(link.frames(1)[0], 11, "request link status answered with LINK STATUS")

    link.send(frame(0xC0))  # RESET LINK STATES
    expect_secondary(link.frames(1)[0], 0, "reset link states acknowledged")

    confirmed = frame(0xF3, bytes([0xC0]) + read_class0(0))  # CONFIRMED USER DATA, FCB 1
    link.send(confirmed)
    got = link.frames(2)
    check(len(got) == 2, "confirmed user data: acknowledgement and response")
    expect_secondary(got[0], 0, "confirmed user data acknowledged")
    data = expect_response(got[1], 0, "first response")
    check(data[3] & 0x80 == 0x80, "first response reports DEVICE RESTART")
    first_tseq = data[0] & 0x3F

    link.send(confirmed)  # the same FCB again: a repeat
    got = link.frames(2, wait=1.0)
    check(len(got) == 1, "repeated frame: acknowledged once, no second response")
    expect_secondary(got[0], 0, "repeated frame acknowledged")

    link.send(frame(0xD3, bytes([0xC1]) + read_class0(1)))  # FCB 0: the next frame
    got = link.frames(2)
    check(len(got) == 2, "next confirmed frame: acknowledgement and response")
    data = expect_response(got[1], 1, "second response")
    check(data[0] & 0x3F == (first_tseq + 1) & 0x3F, "transport sequence advances")

    link.send(frame(0xC4, bytes([0xC2]) + read_class0(2)))  # UNCONFIRMED USER DATA
    got = link.frames(1)
    check(len(got) == 1, "unconfirmed user data answered")
    expect_response(got[0], 2, "third response")

    link.send(frame(0xF2))  # TEST LINK STATES, FCB 1 as expected
    expect_secondary(link.frames(1)[0], 0, "test link states acknowledged")

    link.send(frame(0xC9, dest=0xFFFF))  # broadcast destination
    expect_secondary(link.frames(1)[0], 11, "broadcast link status answered")

    link.send(frame(0xC9, src=7))  # not this connection's master
    check(len(link.frames(1, wait=0.5)) == 0, "frame from another source dropped")
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
