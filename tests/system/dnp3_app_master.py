#!/usr/bin/env python3
"""A DNP3 master at the application layer, written from IEEE 1815, driving
gn5dnp3 over TCP through start-up, class polls, static reads, time
synchronisation, writes and restarts. Every frame of both directions is
written to a capture that tshark decodes at the end: the exchanges that
provoke an error indication on purpose go to a capture of their own, where
only tshark's "IIN Abnormality" note is expected, and so does the attribute
list, of which tshark 4.0 decodes only the data type. tshark reassembles no
fragment whose transport sequence runs from 63 to 0; those are checked by
this master's own decoder alone (every fragment is).

A subset master refuses a whole response that carries a static object
under a qualifier a static read is not answered with: start-stop (0x00,
0x01) always, an index list (0x17, 0x28) or size prefix (0x5B) only when
the request used it; events come under an index list. This master applies
that rule to every response.

Usage: dnp3_app_master.py PORT WORKDIR SCENARIO   (full, masters, sweep, warm, cold, integrity, polls, lockout, limits)
Prints one line per check; exits 1 at the first that fails. With
GN5_KEEP_CAPTURE set the captures are copied to /tmp/dnp3-NAME.pcap."""
import os
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dnp3_master import Link, check, crc_dnp, frame  # noqa: E402

RANGE_OCTETS = {0: 1, 1: 2, 2: 4, 7: 1, 8: 2, 9: 4, 11: 1}
PREFIX_OCTETS = {0: 0, 1: 1, 2: 2, 3: 4, 4: 1, 5: 2, 6: 4}


def raw_frame(parsed):
    return frame(parsed["control"], parsed["data"], dest=parsed["dest"], src=parsed["src"])


class Fragment:
    def __init__(self, octets):
        self.octets = octets
        self.control = octets[0]
        self.fir = bool(self.control & 0x80)
        self.fin = bool(self.control & 0x40)
        self.con = bool(self.control & 0x20)
        self.seq = self.control & 0x0F
        self.function = octets[1]
        self.iin1 = octets[2]
        self.iin2 = octets[3]
        self.objects = decode_objects(octets)

    def of(self, group):
        return [o for o in self.objects if o["group"] == group]


def object_size(group, variation):
    return {1: 1, 2: 7 if variation == 2 else 1, 50: 6, 52: 2, 110: variation,
            20: {1: 5, 2: 3, 5: 4, 6: 2}.get(variation), 30: {1: 5, 2: 3, 3: 4, 4: 2}.get(variation)}.get(group)


def decode_objects(o):
    """The objects of one response fragment; fails on octets left over."""
    objects = []
    at = 4
    header = 0
    while at + 3 <= len(o):
        header += 1
        group, variation, qualifier = o[at], o[at + 1], o[at + 2]
        at += 3
        rng, prefix = qualifier & 0x0F, (qualifier >> 4) & 7
        start = 0
        if rng <= 2:
            w = RANGE_OCTETS[rng]
            start = int.from_bytes(o[at:at + w], "little")
            stop = int.from_bytes(o[at + w:at + 2 * w], "little")
            count = stop - start + 1
            at += 2 * w
        else:
            w = RANGE_OCTETS[rng]
            count = int.from_bytes(o[at:at + w], "little")
            at += w
        if group == 1 and variation == 1:
            for n in range(count):
                objects.append({"group": 1, "variation": 1, "qualifier": qualifier, "index": start + n,
                                "value": (o[at + n // 8] >> (n % 8)) & 1, "header": header})
            at += (count + 7) // 8
            continue
        for n in range(count):
            obj = {"group": group, "variation": variation, "qualifier": qualifier, "index": start + n, "header": header}
            size = object_size(group, variation)
            if 1 <= prefix <= 3:
                obj["index"] = int.from_bytes(o[at:at + PREFIX_OCTETS[prefix]], "little")
                at += PREFIX_OCTETS[prefix]
            elif 4 <= prefix <= 6:
                size = int.from_bytes(o[at:at + PREFIX_OCTETS[prefix]], "little")
                at += PREFIX_OCTETS[prefix]
            if group == 0:
                size = 2 + o[at + 1]
                obj["type"] = o[at]
                obj["raw"] = o[at + 2:at + size]
            elif group in (50, 52):
                obj["value"] = int.from_bytes(o[at:at + size], "little")
            elif group == 110:
                obj["raw"] = o[at:at + size]
            else:
                flagged = not ((group == 20 and variation >= 5) or (group == 30 and variation >= 3))
                p = at
                if flagged:
                    obj["flags"] = o[p]
                    p += 1
                if group in (1, 2):
                    obj["value"] = obj["flags"] >> 7
                    if group == 2 and variation == 2:
                        obj["time"] = int.from_bytes(o[p:p + 6], "little")
                else:
                    obj["value"] = int.from_bytes(o[p:at + size], "little", signed=True)
            check(size is not None and at + size <= len(o), "object of group %d variation %d fits" % (group, variation))
            at += size
            objects.append(obj)
    check(at == len(o), "every octet of the fragment belongs to an object")
    return objects


STATIC_GROUPS = (1, 20, 30, 80, 110)


def accepted(request_qualifier, obj):
    """Whether a subset master takes the object's header form."""
    q = obj["qualifier"]
    if obj["group"] == 2:
        return q in (0x17, 0x28)
    if obj["group"] not in STATIC_GROUPS:
        return True
    if q in (0x00, 0x01):
        return True
    if request_qualifier in (0x17, 0x28) and q == request_qualifier:
        return True
    return obj["group"] == 110 and request_qualifier == 0x5B and q == 0x5B


class Master:
    """One master connection at link address 0."""

    def __init__(self, port, recorder, source=None):
        self.link = Link(port, source)
        self.recorder = recorder
        self.tseq = 0
        self.aseq = 0

    def close(self):
        self.link.sock.close()

    def send(self, app, dest=1):
        data = bytes([0xC0 | (self.tseq & 0x3F)]) + app
        self.tseq += 1
        octets = frame(0xC4, data, dest=dest)
        self.recorder.add(True, octets)
        self.link.send(octets)

    def fragment(self, wait=5.0):
        """One response fragment reassembled from its segments, or None."""
        data = b""
        while True:
            got = self.link.frames(1, wait=wait)
            if not got:
                return None
            self.recorder.add(False, raw_frame(got[0]))
            segment = got[0]["data"]
            if not segment:
                continue
            if segment[0] & 0x40:
                data = b""
            data += segment[1:]
            if segment[0] & 0x80:
                return Fragment(data)

    def send_segments(self, app):
        """A request fragment in as many segments as it takes, 249 octets each."""
        for at in range(0, len(app), 249):
            part = app[at:at + 249]
            th = (self.tseq & 0x3F) | (0x40 if at == 0 else 0) | (0x80 if at + 249 >= len(app) else 0)
            self.tseq += 1
            octets = frame(0xC4, bytes([th]) + part)
            self.recorder.add(True, octets)
            self.link.send(octets)

    def closed(self, wait=2.0):
        """Whether the outstation ends the connection within `wait` seconds
        (whatever it sends before is passed over)."""
        end = time.time() + wait
        while time.time() < end:
            self.link.sock.settimeout(max(0.01, end - time.time()))
            try:
                if not self.link.sock.recv(4096):
                    return True
            except socket.timeout:
                return False
            except ConnectionResetError:
                return True
        return False

    def confirm(self, seq):
        self.send(bytes([0xC0 | (seq & 0x0F), 0x00]))

    def request(self, function, objects=b"", confirm_fragments=True, dest=1):
        """All fragments of the response; each non-final one confirmed."""
        seq = self.aseq
        self.aseq = (self.aseq + 1) & 0x0F
        self.send(bytes([0xC0 | seq, function]) + objects, dest=dest)
        request_qualifier = objects[2] if len(objects) >= 3 else None
        fragments = []
        while True:
            f = self.fragment()
            if f is None:
                return fragments
            refused = [(o["group"], o["qualifier"]) for o in f.objects if not accepted(request_qualifier, o)]
            check(not refused, "response to %s accepted (static forms %s)" % (objects.hex(), sorted(set(refused))))
            fragments.append(f)
            if f.fin:
                self.aseq = (f.seq + 1) & 0x0F
                return fragments
            check(f.con, "a non-final fragment asks for its confirmation")
            if not confirm_fragments:
                return fragments
            self.confirm(f.seq)


class Recorder:
    """Frames of both directions, for tshark."""

    def __init__(self):
        self.frames = []

    def add(self, inbound, octets):
        self.frames.append((inbound, octets))


def write_pcap(frames, path):
    """Frames as TCP between a master and port 20000. Each response
    fragment goes in a conversation of its own (a new master port and address
    at every first segment), so that tshark reassembles every fragment alone."""
    import struct
    out = [struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1)]
    seqs = {}
    port = 40000
    for n, (inbound, octets) in enumerate(frames):
        data = octets
        if not inbound and len(octets) > 10 and octets[3] & 0x40 and octets[10] & 0x40:
            port += 1
        src, dst = (port, 20000) if inbound else (20000, port)
        key = (src, dst)
        seq = seqs.get(key, 1000)
        seqs[key] = seq + len(data)
        tcp = struct.pack(">HHIIBBHHH", src, dst, seq, 1000, 5 << 4, 0x18, 65535, 0, 0)
        total = 20 + 20 + len(data)
        # tshark keys its reassembly on the addresses: each conversation
        # gets a master address of its own.
        master = bytes([127, 1, (port >> 8) & 0xFF, port & 0xFF])
        outstation = bytes([127, 0, 0, 1])
        ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, total, n & 0xFFFF, 0, 64, 6, 0,
                         master if inbound else outstation, outstation if inbound else master)
        eth = b"\x00" * 12 + b"\x08\x00"
        packet = eth + ip + tcp + data
        out.append(struct.pack("<IIII", n, 0, len(packet), len(packet)) + packet)
    with open(path, "wb") as f:
        f.write(b"".join(out))


def wrapping_fragments(frames):
    """Frame numbers (from 1) of response fragments whose transport
    sequence runs from 63 to 0 inside them."""
    numbers, current, wraps = set(), [], False
    for n, (inbound, octets) in enumerate(frames, 1):
        if inbound or len(octets) <= 10 or not octets[3] & 0x40:
            continue
        th = octets[10]
        if th & 0x40:
            current, wraps = [], False
        current.append(n)
        wraps = wraps or ((th & 0x3F) == 0 and not th & 0x40)
        if th & 0x80 and wraps:
            numbers.update(current)
    return numbers


def tshark_warnings(frames, workdir, name):
    """tshark's warnings, except on fragments it cannot reassemble: its
    reassembly does not follow a transport sequence from 63 to 0."""
    pcap = os.path.join(workdir, name + ".pcap")
    write_pcap(frames, pcap)
    if os.environ.get("GN5_KEEP_CAPTURE"):
        subprocess.run(["cp", pcap, "/tmp/dnp3-%s.pcap" % name])
    decoded = subprocess.run(["tshark", "-n", "-r", pcap, "-d", "tcp.port==20000,dnp3", "-T", "fields",
                              "-e", "dnp3.al.func"], capture_output=True, text=True).stdout
    notes = subprocess.run(["tshark", "-n", "-r", pcap, "-d", "tcp.port==20000,dnp3", "-Y",
                            "_ws.expert.severity >= 6291456", "-T", "fields", "-e", "frame.number",
                            "-e", "_ws.expert.message", "-e", "dnp3.al.func"], capture_output=True, text=True).stdout
    skip = wrapping_fragments(frames)
    warnings = [l for l in notes.splitlines() if l.strip() and int(l.split("\t")[0]) not in skip]
    print("tshark: %d frames, %d of them in fragments across the sequence wrap (left to our decoder)"
          % (len(frames), len(skip)))
    return warnings, decoded


def ask_queue(workdir, what):
    """Has the test queue alarms (it removes the file when done)."""
    flag = os.path.join(workdir, "queue-now")
    with open(flag, "w") as out:
        out.write(what)
    end = time.time() + 10
    while os.path.exists(flag) and time.time() < end:
        time.sleep(0.02)
    check(not os.path.exists(flag), "alarms queued: " + what)


def all_events(master, classes=(2, 3, 4)):
    objects = b"".join(bytes([0x3C, v, 0x06]) for v in classes)
    return master.request(0x01, objects)


def index_bytes(i):
    return bytes([i & 0xFF, i >> 8])


def u48(ms):
    return ms.to_bytes(6, "little")


def scenario_full(port, workdir):
    main = Recorder()
    errors = Recorder()
    attribute_list = Recorder()
    m = Master(port, main)

    read_time = bytes([0x32, 0x01, 0x07, 0x01])
    # Start-up: restart and time wanted; the restart bit is cleared alone.
    f = m.request(0x01, read_time)[0]
    check(f.iin1 & 0x80 == 0x80, "start-up: IIN1 device restart")
    check(f.iin1 & 0x10 == 0x10, "start-up: IIN1 need time")
    f = m.request(0x02, bytes([0x50, 0x01, 0x00, 0x07, 0x07, 0x00]))[0]
    check(f.iin1 & 0x80 == 0, "restart bit cleared by the group 80 write")
    check(f.iin1 & 0x10 == 0x10, "need time stays until the time is written")
    check(f.iin2 & 0x07 == 0, "the group 80 write is accepted")

    # LAN time synchronisation and delay measurement.
    f = m.request(0x17)[0]
    check(len(f.of(52)) == 1 and f.of(52)[0]["variation"] == 2, "delay measurement answers group 52 variation 2")
    f = m.request(0x18)[0]
    check(len(f.objects) == 0, "record current time answers a null response")
    f = m.request(0x02, bytes([0x32, 0x03, 0x07, 0x01]) + u48(int(time.time() * 1000)))[0]
    check(f.iin1 & 0x10 == 0, "need time cleared by the recorded-time write")
    f = m.request(0x01, bytes([0x32, 0x01, 0x07, 0x01]))[0]
    t = f.of(50)
    check(len(t) == 1 and abs(t[0]["value"] / 1000 - time.time()) < 120, "the time read back is UTC milliseconds")

    # Integrity poll of the plant in several confirmed fragments.
    ask_queue(workdir, "few")
    frags = all_events(m, (2, 3, 4, 1))
    check(len(frags) > 3, "integrity poll: %d fragments" % len(frags))
    for n, f in enumerate(frags):
        check(len(f.octets) <= 2048, "fragment %d within the maximum (%d octets)" % (n, len(f.octets)))
        check(f.fir == (n == 0) and f.fin == (n == len(frags) - 1), "fragment %d: FIR and FIN" % n)
    seen = {}
    duplicates = 0
    for f in frags:
        for o in f.objects:
            key = (o["group"], o["index"])
            duplicates += key in seen and o["group"] != 2
            seen[key] = o
    check(duplicates == 0, "every static point reported once")
    analog = sorted(i for g, i in seen if g == 30)
    binary = sorted(i for g, i in seen if g == 1)
    events = [o for f in frags for o in f.of(2)]
    print("integrity: %d analog, %d binary, %d events" % (len(analog), len(binary), len(events)))
    expected = int(os.environ.get("EXPECT_ANALOG", "0"))
    check(expected == 0 or len(analog) == expected, "every analog input reported (%d)" % len(analog))
    check(binary == list(range(len(binary))), "binary inputs 0 to %d without a gap" % (len(binary) - 1))
    if frags[-1].con:
        m.confirm(frags[-1].seq)

    # Events: more than 51 waiting in class 1.
    ask_queue(workdir, "many")
    f = m.request(0x01, bytes([0x3C, 0x02, 0x06]))[0]
    first = f.of(2)
    check(len(first) == 51 and f.con, "class 1 poll: 51 events and CON (%d)" % len(first))
    check(f.iin1 & 0x02 == 0x02, "class 1 events still wait")
    check(all(o["variation"] == 2 and abs(o["time"] / 1000 - time.time()) < 600 for o in first),
          "events carry their UTC time in milliseconds")
    m.confirm((f.seq + 1) & 0x0F)  # the wrong sequence: nothing removed
    f = m.request(0x01, bytes([0x3C, 0x02, 0x06]))[0]
    check([o["index"] for o in f.of(2)] == [o["index"] for o in first], "unconfirmed events are reported again")
    m.confirm(f.seq)
    f = m.request(0x01, bytes([0x3C, 0x02, 0x06]))[0]
    rest = f.of(2)
    check(0 < len(rest) < 51 and f.iin1 & 0x02 == 0, "the confirmed ones are gone, the rest reported (%d)" % len(rest))
    # Missing confirmation: the same events come again.
    f = m.request(0x01, bytes([0x3C, 0x02, 0x06]))[0]
    check(len(f.of(2)) == len(rest), "events of a missing confirmation come again")
    m.confirm(f.seq)
    # Classes 2 and 3 together: one header, every class's events.
    f = m.request(0x01, bytes([0x3C, 0x03, 0x06, 0x3C, 0x04, 0x06]))[0]
    headers = len(set(o["header"] for o in f.of(2)))
    check(len(f.of(2)) > 0 and headers == 1, "classes 2 and 3 under one header (%d events)" % len(f.of(2)))
    m.confirm(f.seq)
    f = m.request(0x01, bytes([0x3C, 0x02, 0x06, 0x3C, 0x03, 0x06, 0x3C, 0x04, 0x06]))[0]
    check(len(f.of(2)) == 0 and not f.con, "no events left: no group 2 header, no CON")

    # Static reads of every group and variation served.
    reads = [
        (bytes([0x01, 0x01, 0x00, 0x00, 0x0F]), 1, 16),
        (bytes([0x01, 0x02, 0x00, 0x00, 0x0F]), 1, 16),
        (bytes([0x01, 0x00, 0x06]), 1, len(binary)),
        (bytes([0x14, 0x01, 0x06]), 20, None), (bytes([0x14, 0x02, 0x06]), 20, None),
        (bytes([0x14, 0x05, 0x06]), 20, None), (bytes([0x14, 0x06, 0x06]), 20, None),
        (bytes([0x1E, 0x01, 0x01]) + index_bytes(0) + index_bytes(9), 30, 10),
        (bytes([0x1E, 0x02, 0x28, 0x02, 0x00]) + index_bytes(4) + index_bytes(60), 30, 2),
        # Without flags a point that cannot be produced (the enables of the six
        # strings' absent current sensors) still keeps its index.
        (bytes([0x1E, 0x03, 0x00, 0x00, 0x03]), 30, 4), (bytes([0x1E, 0x04, 0x06]), 30, len(analog)),
        (bytes([0x6E, 0x00, 0x06]), 110, None),
        (bytes([0x00, 0xFE, 0x06]), 0, 8), (bytes([0x00, 0xF0, 0x06]), 0, 1),
        (bytes([0x02, 0x00, 0x06]), 2, 0),
    ]
    for objects, group, count in reads:
        frags = m.request(0x01, objects)
        got = [o for f in frags for o in f.of(group)]
        check(frags and frags[-1].iin2 & 0x07 == 0, "read %s: no error indication" % objects.hex())
        check(count is None and len(got) > 0 or len(got) == count,
              "read %s: %d objects of group %d" % (objects.hex(), len(got), group))
    # tshark 4.0 reads only the data type of the attribute list: its own capture.
    m.recorder = attribute_list
    f = m.request(0x01, bytes([0x00, 0xFF, 0x06]))[0]
    pairs = f.of(0)[0]["raw"] if f.of(0) else b""
    check(f.of(0) and f.of(0)[0]["type"] == 254 and pairs[0:2] == bytes([240, 1]) and len(pairs) == 16,
          "attribute list: eight pairs, the fragment size writable")
    m.recorder = main
    # A count read answers exactly the indexes asked for.
    f = m.request(0x01, bytes([0x1E, 0x02, 0x28, 0x02, 0x00]) + index_bytes(4) + index_bytes(60))[0]
    check([o["index"] for o in f.of(30)] == [4, 60], "count read: indexes 4 and 60")

    # Writes: a voltage limit of string 1 (string object 21 at index 4 + 21).
    f = m.request(0x02, bytes([0x1E, 0x02, 0x28, 0x01, 0x00]) + index_bytes(25) + bytes([0x01]) + (1500).to_bytes(2, "little"))[0]
    check(f.iin2 & 0x07 == 0, "analog limit written")
    f = m.request(0x01, bytes([0x1E, 0x02, 0x00, 25, 25]))[0]
    check(f.of(30)[0]["value"] == 1500, "the limit reads back")
    f = m.request(0x02, bytes([0x00, 0xF0, 0x00, 0x00, 0x00, 0x02, 0x02]) + (1024).to_bytes(2, "little"))[0]
    check(f.iin2 & 0x07 == 0, "fragment size attribute written")
    f = m.request(0x01, bytes([0x00, 0xF0, 0x06]))[0]
    check(f.of(0)[0]["raw"] == (1024).to_bytes(2, "little"), "fragment size reads back")
    frags = m.request(0x01, bytes([0x3C, 0x01, 0x06]))
    check(len(frags) > 1 and all(len(f.octets) <= 1024 for f in frags), "responses now cut at 1024 octets")
    m.request(0x02, bytes([0x00, 0xF0, 0x00, 0x00, 0x00, 0x02, 0x02]) + (2048).to_bytes(2, "little"))

    # Requests that must provoke an error indication.
    m.recorder = errors
    crob = bytes([0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0])
    cases = [(0x03, bytes([0x0C, 0x01, 0x17, 0x01, 0x00]) + crob, 0x01, "SELECT: no function support"),
             (0x07, bytes([0x14, 0x00, 0x06]), 0x01, "FREEZE of counters: no function support"),
             (0x14, bytes([0x3C, 0x02, 0x06]), 0x01, "ENABLE UNSOLICITED: no function support"),
             (0x01, bytes([0x0C, 0x01, 0x06]), 0x02, "unknown group: object unknown"),
             (0x01, bytes([0x1E, 0x05, 0x06]), 0x02, "unserved variation: object unknown"),
             (0x01, bytes([0x1E, 0x02, 0x01]) + index_bytes(60000) + index_bytes(60000), 0x04,
              "index outside every block: parameter error"),
             (0x02, bytes([0x50, 0x01, 0x00, 0x04, 0x04, 0x00]), 0x04, "group 80 index 4: parameter error")]
    for function, objects, bit, what in cases:
        f = m.request(function, objects)[0]
        check(f.iin2 & 0x07 == bit, what)
    m.recorder = main
    f = m.request(0x15, bytes([0x3C, 0x02, 0x06]))[0]
    check(f.iin2 & 0x07 == 0, "DISABLE UNSOLICITED: success")

    # A broadcast is acted on without an answer.
    m.send(bytes([0xC0 | m.aseq, 0x02, 0x32, 0x01, 0x07, 0x01]) + u48(int(time.time() * 1000)), dest=0xFFFF)
    check(m.fragment(wait=1.0) is None, "broadcast: no response")
    f = m.request(0x01, read_time)[0]
    check(f.iin1 & 0x01 == 0x01, "the next response reports the broadcast")
    m.close()

    captures = ((main.frames, "main", ()), (errors.frames, "errors", ("IIN Abnormality",)),
                (attribute_list.frames, "list", ("Unknown Object\\Variation,Malformed Packet (Exception occurred)",)))
    for frames, name, allowed in captures:
        warnings, decoded = tshark_warnings(frames, workdir, name)
        check(decoded.count("129") > 0, "tshark decodes the %s responses" % name)
        bad = [w for w in warnings if w.split("\t")[1] not in allowed]
        check(not bad, "tshark: no warning in the %s capture %s" % (name, bad))
    print("PASS")


def scenario_masters(port, workdir):
    """Two masters on two hosts, each with a master record of its own: both
    get every event, and what one confirmed still comes to the other."""
    rec = Recorder()
    a = Master(port, rec, "127.0.0.1")
    b = Master(port, rec, "127.0.0.2")
    a.request(0x02, bytes([0x50, 0x01, 0x00, 0x07, 0x07, 0x00]))
    b.request(0x01, bytes([0x32, 0x01, 0x07, 0x01]))
    ask_queue(workdir, "many")
    ask_queue(workdir, "few")  # 60 in class 1, 4 in class 2, 6 in class 3
    poll = bytes([0x3C, 0x02, 0x06, 0x3C, 0x03, 0x06, 0x3C, 0x04, 0x06])
    indexes = lambda f: [o["index"] for o in f.of(2)]
    fa = a.request(0x01, poll)[0]
    check(len(fa.of(2)) == 51 + 4 + 6 and fa.iin1 & 0x02, "A: 51 of class 1, all of classes 2 and 3 (%d)" % len(fa.of(2)))
    a.confirm(fa.seq)
    fb = b.request(0x01, poll)[0]
    check(indexes(fb) == indexes(fa), "B gets the same events although A confirmed them")
    fb = b.request(0x01, poll)[0]
    check(indexes(fb) == indexes(fa), "B's unconfirmed events come to B again")
    b.confirm(fb.seq)
    fa = a.request(0x01, poll)[0]
    check(len(fa.of(2)) == 9 and fa.iin1 & 0x0E == 0, "A: the other 9 of class 1, nothing left for A (%d)" % len(fa.of(2)))
    a.confirm(fa.seq)
    fb = b.request(0x01, poll)[0]
    check(indexes(fb) == indexes(fa), "B: the same 9")
    b.confirm(fb.seq)
    for who, m in (("A", a), ("B", b)):
        f = m.request(0x01, poll)[0]
        check(len(f.of(2)) == 0 and not f.con, "%s: nothing left once both confirmed" % who)
    a.close()
    b.close()
    warnings, _ = tshark_warnings(rec.frames, workdir, "masters")
    check(not warnings, "tshark: no warning %s" % warnings)
    print("PASS")


def scenario_integrity(port, workdir):
    """A master's start-up on a booted controller: the restart cleared, an
    integrity poll whose point counts are those the map and the plant give
    (EXPECT_BINARY, EXPECT_ANALOG), every point once, then range and index
    list reads."""
    rec = Recorder()
    m = Master(port, rec)
    f = m.request(0x02, bytes([0x50, 0x01, 0x00, 0x07, 0x07, 0x00]))[0]
    check(f.iin1 & 0x80 == 0 and f.iin2 & 0x07 == 0, "restart indication cleared")
    frags = m.request(0x01, bytes([0x3C, 0x02, 0x06, 0x3C, 0x03, 0x06, 0x3C, 0x04, 0x06, 0x3C, 0x01, 0x06]))
    check(frags and frags[-1].fin and all(f.iin2 & 0x07 == 0 for f in frags), "integrity poll without error")
    if frags[-1].con:
        m.confirm(frags[-1].seq)
    binary = [o["index"] for f in frags for o in f.of(1)]
    analog = [o["index"] for f in frags for o in f.of(30)]
    print("integrity: %d binary, %d analog in %d fragments" % (len(binary), len(analog), len(frags)))
    check(binary == list(range(len(binary))) and analog == list(range(len(analog))), "every index once, in order")
    check(len(binary) == int(os.environ["EXPECT_BINARY"]), "binary inputs of the seeded map (%d)" % len(binary))
    check(len(analog) == int(os.environ["EXPECT_ANALOG"]), "analog inputs of the seeded map (%d)" % len(analog))
    f = m.request(0x01, bytes([0x1E, 0x02, 0x00, 0x00, 0x09]))[0]
    check([o["index"] for o in f.of(30)] == list(range(10)), "a range read answers its range")
    f = m.request(0x01, bytes([0x1E, 0x02, 0x28, 0x02, 0x00]) + index_bytes(4) + index_bytes(60))[0]
    check([o["index"] for o in f.of(30)] == [4, 60], "an index list read answers its indexes")
    m.recorder = Recorder()  # a request tshark rightly calls malformed
    f = m.request(0x01, bytes([0x1E, 0x02, 0x00, 0x09, 0x05]))[0]
    check(f.iin2 & 0x04 and not f.objects, "start after stop: parameter error")
    m.recorder = rec
    m.close()
    warnings, _ = tshark_warnings(rec.frames, workdir, "integrity")
    check(not warnings, "tshark: no warning %s" % warnings)
    print("PASS")


def scenario_lockout(port, workdir):
    """Connections from four addresses that never send a frame lock no master
    out, and a master's connection accepted last serves it whichever of its
    connections speaks first (as in fast reconnects)."""
    rec = Recorder()
    poll = bytes([0x3C, 0x02, 0x06])
    m = Master(port, rec, "127.0.0.20")
    check(len(m.request(0x01, poll)) == 1, "a master polls")
    m.close()
    silent = [socket.create_connection(("127.0.0.1", port), timeout=5, source_address=("127.0.0.%d" % (11 + n), 0))
              for n in range(4)]
    start = time.time()
    m = Master(port, rec, "127.0.0.20")
    f = m.request(0x01, poll)
    check(len(f) == 1 and time.time() - start < 2.0,
          "with four silent connections open the master is answered at once (%.2f s)" % (time.time() - start))
    other = Master(port, rec, "127.0.0.21")
    check(len(other.request(0x01, poll)) == 1, "a master at a new address is answered too")
    other.close()
    live = m
    for r in range(26):
        newer_first = r % 2 == 1
        older = Master(port, rec, "127.0.0.20")
        newer = Master(port, rec, "127.0.0.20")
        first, second = (newer, older) if newer_first else (older, newer)
        check(len(first.request(0x01, poll)) == 1, "round %d: the first to speak is answered" % r)
        if newer_first:
            older.send(bytes([0xC0 | older.aseq, 0x01]) + poll)
            check(older.fragment(wait=1.0) is None and older.closed(), "round %d: the older connection, speaking "
                  "after the newer, is ended unanswered" % r)
        else:
            check(len(newer.request(0x01, poll)) == 1 and older.closed(),
                  "round %d: the newer connection replaces the older" % r)
        check(live.closed(), "round %d: the connection before them is ended" % r)
        check(len(newer.request(0x01, poll)) == 1, "round %d: the newest connection serves the master" % r)
        older.close()
        live.close()
        live = newer
    live.close()
    for s in silent:
        s.close()
    print("PASS")


def scenario_limits(port, workdir):
    """Requests at the outstation's limits: longer than its 2048-octet buffer,
    class assignments it cannot carry out, counters in every variation, and
    the index sets of the variations without flags."""
    rec = Recorder()
    m = Master(port, rec)
    m.request(0x02, bytes([0x50, 0x01, 0x00, 0x07, 0x07, 0x00]))
    # A request longer than the buffer is refused whole: nothing of it applied.
    before = m.request(0x01, bytes([0x1E, 0x02, 0x00, 25, 25]))[0].of(30)[0]["value"]
    write = bytes([0x02, 0x1E, 0x02, 0x28]) + (410).to_bytes(2, "little") + \
        (index_bytes(25) + bytes([0x01]) + ((before + 7) & 0x7FFF).to_bytes(2, "little")) * 410
    read = bytes([0x01, 0x1E, 0x02, 0x28]) + (3001).to_bytes(2, "little") + index_bytes(4) * 3001
    for name, app in (("write of 2057 octets", write), ("read of 6009 octets", read)):
        seq = m.aseq
        m.aseq = (m.aseq + 1) & 0x0F
        m.send_segments(bytes([0xC0 | seq]) + app)
        f = m.fragment()
        check(f is not None and f.seq == seq and f.fin and f.iin2 & 0x07 == 0x04 and not f.objects,
              "%s: refused with a parameter error and nothing else" % name)
    after = m.request(0x01, bytes([0x1E, 0x02, 0x00, 25, 25]))[0].of(30)[0]["value"]
    check(after == before, "nothing of the refused write was applied")
    # ASSIGN CLASS: what cannot be carried out is never answered as done.
    for group in (1, 20, 30, 110):
        for qualifier in (b"\x06", b"\x00\x00\x03"):
            f = m.request(0x16, bytes([0x3C, 0x04, 0x06, group, 0x00, qualifier[0]]) + qualifier[1:])[0]
            check(f.iin2 & 0x07 == 0x02, "ASSIGN CLASS 3 of group %d qualifier 0x%02x: object unknown"
                  % (group, qualifier[0]))
    # Counters of every kind read in the variation asked for.
    for variation in (1, 2, 5, 6):
        frags = m.request(0x01, bytes([0x14, variation, 0x06]))
        got = [o for f in frags for o in f.of(20)]
        check(got and all(o["variation"] == variation for o in got) and frags[-1].iin2 & 0x07 == 0,
              "counters of qualifier 0x06 asked as variation %d come as variation %d" % (variation, variation))
    for variation in (3, 4):
        f = m.request(0x01, bytes([0x14, variation, 0x06]))[0]
        check(not f.objects and f.iin2 & 0x07 == 0x02, "delta counters (variation %d): object unknown" % variation)
    # Every variation reports the same indexes as the one with flags.
    for group, flagged, flagless in ((1, 2, (1,)), (20, 1, (5, 6)), (30, 1, (3, 4))):
        indexes = lambda v: [o["index"] for f in m.request(0x01, bytes([group, v, 0x06])) for o in f.of(group)]
        expected = indexes(flagged)
        check(expected == list(range(len(expected))), "group %d variation %d: indexes 0 to %d"
              % (group, flagged, len(expected) - 1))
        for v in flagless:
            check(indexes(v) == expected, "group %d variation %d: the same %d indexes" % (group, v, len(expected)))
    m.close()
    print("PASS")


def scenario_polls(port, workdir):
    """Integrity polls one after the other, every fragment confirmed, and the
    octets the outstation's console (CONSOLE_LOG) grew by: for the first poll
    and per poll over the next POLLS. With MAX_CONSOLE_PER_POLL set, the
    second figure must stay within it."""
    log = os.environ["CONSOLE_LOG"]
    polls = int(os.environ.get("POLLS", "10"))
    m = Master(port, Recorder())
    m.request(0x02, bytes([0x50, 0x01, 0x00, 0x07, 0x07, 0x00]))
    integrity = bytes([0x3C, 0x02, 0x06, 0x3C, 0x03, 0x06, 0x3C, 0x04, 0x06, 0x3C, 0x01, 0x06])

    def poll():
        frags = m.request(0x01, integrity)
        check(frags and frags[-1].fin, "integrity poll answered in %d fragments" % len(frags))
        if frags[-1].con:
            m.confirm(frags[-1].seq)
        return len(frags)

    size = os.path.getsize(log)
    fragments = poll()
    first = os.path.getsize(log) - size
    size = os.path.getsize(log)
    for _ in range(polls):
        poll()
    per_poll = (os.path.getsize(log) - size) / polls
    print("console: %d octets for the first integrity poll, %.1f per poll over the next %d (%d fragments each)"
          % (first, per_poll, polls, fragments))
    limit = os.environ.get("MAX_CONSOLE_PER_POLL")
    check(limit is None or per_poll <= float(limit), "console octets per integrity poll within %s" % limit)
    m.close()
    print("PASS")


def scenario_sweep(port, workdir):
    rec = Recorder()
    m = Master(port, rec)
    f = m.request(0x01, bytes([0x3C, 0x03, 0x06]))[0]
    events = f.of(2)
    expected = int(os.environ["EXPECT_INDEX"])
    check(len(events) == 1 and events[0]["index"] == expected and events[0]["flags"] == 0x81,
          "the jar's HIHI alarm is a class 2 event at index %d: %s" % (expected, events))
    m.confirm(f.seq)
    m.close()
    warnings, _ = tshark_warnings(rec.frames, workdir, "sweep")
    check(not warnings, "tshark: no warning %s" % warnings)
    print("PASS")


def scenario_restart(port, workdir, kind):
    rec = Recorder()
    m = Master(port, rec)
    f = m.request(0x0D if kind == "cold" else 0x0E)[0]
    d = f.of(52)
    check(len(d) == 1 and d[0]["variation"] == 1 and d[0]["value"] == 60, "%s restart: group 52 variation 1, 60 s" % kind)
    if kind == "warm":
        f = m.request(0x01, bytes([0x3C, 0x02, 0x06]))[0]
        check(len(f.of(2)) == 0, "warm restart emptied the event queues")
    else:
        m.request(0x01, bytes([0x32, 0x01, 0x07, 0x01]))
    m.close()
    print("PASS")


def main():
    port, workdir, scenario = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    scenarios = {"full": scenario_full, "masters": scenario_masters, "sweep": scenario_sweep,
                 "integrity": scenario_integrity, "polls": scenario_polls, "lockout": scenario_lockout,
                 "limits": scenario_limits}
    if scenario in scenarios:
        scenarios[scenario](port, workdir)
    else:
        scenario_restart(port, workdir, scenario)
    return 0


if __name__ == "__main__":
    sys.exit(main())
