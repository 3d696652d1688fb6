#!/usr/bin/env python3
"""Writes the seed inputs of the console-input, XML record, key/value,
WebSocket request and Intel HEX fuzz targets into corpus/<target>/.

The seeds follow the tests' fixtures: the synthetic XML record, the key/value
files of the console and e-mail tests, the web request corpus wrapped in
its WebSocket envelope, and firmware files shaped like the upload tests'.
The SNMP SET seeds come from the target itself (GN5_FUZZ_WRITE_SEEDS, see
SnmpSetFuzz.cpp), merged down with libFuzzer's -merge=1. Run from this
folder; the seeds are committed.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def seed(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# Console input: a selector byte (the input function) and the keys typed.
CONSOLE = [
    ("number", 0, b"1234\n"),
    ("number-long", 0, b"1234567890\n"),
    ("number-minus", 0, b"-5\n"),
    ("line", 1, b"Battery room 2\n"),
    ("line-lower", 2, b"MiXeD Case\n"),
    ("line-control", 1, b"bad\x07line\n"),
    ("enable", 3, b"e\n"),
    ("sntp", 4, b"s\n"),
    ("sure", 5, b"y\n"),
    ("ipv4", 6, b"192.168.2.10\ny\n"),
    ("ipv4-retry", 6, b"300.1.1.1\n10.0.0.1\nn\n\n"),
    ("ipv4-none", 6, b"None\ny\n"),
    ("ipv4-dots", 6, b"10..1.\ny\n"),
    ("ipv4-three", 6, b"10.1.2\n\n"),
    ("ipv6", 7, b"2001:db8::1/48\ny\n"),
    ("ipv6-prefix", 7, b"fe80::2/300\ny\n"),
    ("ipv6-slash", 7, b"fe80::3/\ny\n"),
    ("ipv6-bad", 7, b"fe80:::1\n\n"),
    ("several", 8, b"12\nsome text\nd\nx\n7\n"),
]

# Key/value files: a selector (see KeyValueFuzz.cpp), the file, a zero byte
# and the operator's keys.
MAIL = (b"# mail settings\nemailAlarms Enabled\nSMTPserver mail.example\nSMTPport 2525\n"
        b"fromAddress gn5@example\ntoHeader Operators\ntoAddress1 a@example\ntoAddress2 b@example\n"
        b"authentication enable\nserverUserid gn5\nserverPassword \"two words\"\ntlsEncryption disable\n")
FWSERV = b"notify enable\nserverIP 10.1.2.3\nserverPort 8080\n"
SNMPD = (b"# the agent's place\nsysLocation lab\nsysContact ops\nrocommunity public\n"
         b"trapsink host1 public 162\n   # indented comment\n\n")
VSFTPD = b"anonymous_enable=NO\nlocal_enable=YES\nwrite_enable = YES\nftpd_banner=Welcome to the GN5\n"
KEYVALUE = [
    ("mail", 0, MAIL, b""),
    ("mail-numbers", 0, b"emailAlarms enable\nSMTPport 99999\nSMTPserver  \n", b""),
    ("fwserv", 1, FWSERV, b""),
    ("fwserv-text-port", 1, b"notify ENABLED\nserverIP\nserverPort eighty\n", b""),
    ("edit-snmp", 2, SNMPD, b"1\nroom 2\n99\n"),
    ("edit-snmp-add", 2, SNMPD, b"96\nsysName\n2\nbox\n\n99\n"),
    ("edit-snmp-clone", 2, SNMPD, b"94\n3\ny\nx\nprivate\n99\n"),
    ("edit-snmp-value", 2, SNMPD, b"97\n3\n127.0.0.1\n99\n"),
    ("edit-mail", 3, MAIL, b"2\nsmtp.example.com\n99\n"),
    ("edit-fwserv", 4, FWSERV, b"1\ndisable\n98\n"),
    ("edit-ftp", 5, VSFTPD, b"1\nYES\n99\n"),
    ("edit-ftp-readd", 5, b"#anonymous_enable=NO\nlocal_enable=YES\n", b"96\nanonymous_enable\n99\n"),
]


# Intel HEX: data lines from byte 0, optionally an extended address record.
def hex_line(address, kind, data):
    body = bytes([len(data), address >> 8 & 0xFF, address & 0xFF, kind]) + bytes(data)
    check = (-sum(body)) & 0xFF
    return ":" + (body + bytes([check])).hex().upper() + "\r\n"


def firmware(length, line_bytes=16, extended=None):
    text = ""
    if extended is not None:
        text += hex_line(0, 4, [extended >> 8, extended & 0xFF])
    for address in range(0, length, line_bytes):
        count = min(line_bytes, length - address)
        text += hex_line(address, 0, [(address + i * 7) & 0xFF for i in range(count)])
    return (text + ":00000001FF\r\n").encode()


HEX = [
    ("small", firmware(64)),
    ("two-windows", firmware(96, 32)),
    ("larger", firmware(1024)),
    ("extended", firmware(48, extended=0)),
    ("no-end", firmware(32)[: -len(":00000001FF\r\n")]),
    ("bad-checksum", b"\r\n".join([firmware(32).split(b"\r\n")[0][:-2] + b"00"] + firmware(32).split(b"\r\n")[1:])),
    ("name-line", b"firmware_1.2-a.hex\n" + firmware(32)),
]


def main():
    for name, selector, typed in CONSOLE:
        seed("consoleinput", name, bytes([selector]) + typed)
    for name, selector, text, keys in KEYVALUE:
        seed("keyvalue", name, bytes([selector]) + text + b"\0" + keys)
    with open(os.path.join(HERE, "..", "data", "pwse1000-synthetic.xcr"), "rb") as f:
        record = f.read()
    seed("xmlrecord", "synthetic", record)
    seed("xmlrecord", "cut", record[: len(record) // 2])
    seed("xmlrecord", "prefix-8", record.replace(b"/24<", b"/8<", 1))
    seed("xmlrecord", "dotted-mask", record.replace(b"/24<", b"/255.255.0.0<", 1))
    for name, text in HEX:
        seed("intelhex", name, text)
    # The web request seeds in their WebSocket envelope: length 60, protocol
    # 1, a spare byte; and as a read of the same record.
    web = os.path.join(CORPUS, "webrequest")
    for name in sorted(os.listdir(web)):
        with open(os.path.join(web, name), "rb") as f:
            request = f.read()
        setup = request[60:61] or b"\0"
        seed("wsrequest", name, setup + b"\x00\x3c\x01\x00" + request[:60])
    seed("wsrequest", "get-short", b"\0\x00\x05\x01\x00" + bytes(60))
    seed("wsrequest", "wrong-protocol", b"\0\x00\x3c\x02\x00" + bytes(60))
    seed("wsrequest", "envelope-only", b"\0\x00\x3c\x01")


if __name__ == "__main__":
    main()
