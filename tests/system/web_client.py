#!/usr/bin/env python3
"""A web-page client of the controller: sends one 60-byte request record over
UDP and prints the answer head. Written from the record layout:

  offset  width  field
  0       2      read target            little-endian
  2       1      sub-item of the read target
  3       2      object                 little-endian
  5       1      operation
  6       2      update target          little-endian
  8       1      update jar
  9       1      parameter
  10      1      parameter 2
  11      4      value                  big-endian
  15      4      value 2                big-endian
  19      4      value 3                big-endian
  23      32     text, zero-terminated
  55      5      not read

Exit status: 0 answered (the answer's byte 49 is printed), 2 no answer.
"""
import argparse
import codecs
import socket
import struct
import sys


def record(args):
    head = struct.pack('<HBHBHBBB', args.read_target, args.read_item, args.object, args.op, args.target,
                       args.jar, args.parameter, args.parameter2)
    values = struct.pack('>III', args.value, args.value2, args.value3)
    text = args.text.encode()
    if args.escapes:
        text = codecs.decode(args.text, 'unicode_escape').encode('latin-1')
    text = text[:32].ljust(32, b'\0')
    data = head + values + text + b'\0' * 5
    assert len(data) == 60
    return data


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--host', default='127.0.0.1')
    p.add_argument('--port', type=int, default=30704)
    p.add_argument('--source', default='', help='address to send from')
    p.add_argument('--timeout', type=float, default=1.0)
    p.add_argument('--count', type=int, default=1, help='requests to send one after the other')
    for name in ('read-target', 'read-item', 'object', 'op', 'target', 'jar', 'parameter', 'parameter2', 'value',
                 'value2', 'value3'):
        p.add_argument('--' + name, type=lambda s: int(s, 0), default=0)
    p.add_argument('--text', default='')
    p.add_argument('--escapes', action='store_true', help='the text holds backslash escapes such as \\r, \\n, \\xNN')
    args = p.parse_args()
    family = socket.AF_INET6 if ':' in args.host else socket.AF_INET
    s = socket.socket(family, socket.SOCK_DGRAM)
    if args.source:
        s.bind((args.source, 0))
    s.settimeout(args.timeout)
    data = record(args)
    for _ in range(args.count):
        s.sendto(data, (args.host, args.port))
        try:
            answer, _ = s.recvfrom(2000)
        except socket.timeout:
            print('no answer')
            return 2
    read_target, read_item = struct.unpack_from('<HB', answer, 0)
    print('length %d target %d item %d handled %d word16 %d' %
          (len(answer), read_target, read_item, answer[49], struct.unpack_from('<H', answer, 16)[0]))
    return 0


if __name__ == '__main__':
    sys.exit(main())
