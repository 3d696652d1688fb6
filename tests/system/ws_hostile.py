#!/usr/bin/python3
"""WebSocket clients that misbehave, against gn5web on the loopback port.

Usage:
  ws_hostile.py trickle PORT COUNT  COUNT connections that send their upgrade
      request a byte now and then and never finish it; meanwhile a proper
      client (python3-websockets) tries every quarter second until it is
      served. Prints "served after S s" and ends.
  ws_hostile.py stuck PORT  one connection that upgrades, sends requests and
      never reads an answer. Prints "stuck" once its own sends no longer go
      out (the server's send is blocked), then holds the connection open.
  ws_hostile.py junk PORT COUNT  one connection (python3-websockets) that
      sends COUNT binary messages whose envelope is not protocol 1, then a
      proper request. Prints "junk COUNT, then answered" once the answer to
      the proper one has come."""
import asyncio
import base64
import os
import socket
import sys
import threading
import time

import websockets

REQUEST = bytes([0, 60, 1, 0]) + bytes([1, 0, 1]) + bytes(57)


def connect(port):
    s = socket.create_connection(("::1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def upgrade(s):
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall((f"GET / HTTP/1.1\r\nHost: [::1]\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
    answer = b""
    while b"\r\n\r\n" not in answer:
        chunk = s.recv(1)
        if not chunk:
            raise SystemExit("closed during the upgrade")
        answer += chunk
    if not answer.startswith(b"HTTP/1.1 101"):
        raise SystemExit("upgrade refused: " + answer.decode(errors="replace"))


def masked_frame(payload):
    mask = os.urandom(4)
    body = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return bytes([0x82, 0x80 | len(payload)]) + mask + body


async def served(port):
    try:
        async with websockets.connect(f"ws://[::1]:{port}", open_timeout=2, compression=None) as ws:
            await ws.send(REQUEST)
            answer = await asyncio.wait_for(ws.recv(), 5)
            return len(answer) == 504
    except (OSError, asyncio.TimeoutError, websockets.exceptions.WebSocketException):
        return False


def trickle(port, count):
    sockets = [connect(port) for _ in range(count)]
    text = b"GET / HTTP/1.1\r\nHost: [::1]\r\n"
    done = threading.Event()

    def drip():
        i = 0
        while not done.is_set():
            for s in sockets:
                try:
                    s.send(text[i % len(text):i % len(text) + 1])
                except OSError:
                    pass
            i += 1
            time.sleep(0.3)

    dripper = threading.Thread(target=drip)
    dripper.start()
    start = time.monotonic()
    ok = False
    while not ok and time.monotonic() - start < 30:
        ok = asyncio.run(served(port))
        if not ok:
            time.sleep(0.25)
    took = time.monotonic() - start
    done.set()
    dripper.join()
    for s in sockets:
        s.close()
    print(f"served after {took:.1f} s" if ok else "never served", flush=True)
    return 0 if ok else 1


def stuck(port):
    s = connect(port)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    upgrade(s)
    s.setblocking(False)
    frame = masked_frame(REQUEST)
    blocked_since = None
    while True:
        try:
            s.send(frame)
            blocked_since = None
        except BlockingIOError:
            if blocked_since is None:
                blocked_since = time.monotonic()
            elif time.monotonic() - blocked_since > 1:
                break
            time.sleep(0.01)
    print("stuck", flush=True)
    time.sleep(600)
    return 0


async def junk(port, count):
    async with websockets.connect(f"ws://[::1]:{port}", open_timeout=10, compression=None) as ws:
        for n in range(count):
            await ws.send(bytes([0, 60, 2 + n % 250, 0]) + bytes(60))
        await ws.send(REQUEST)
        answer = await asyncio.wait_for(ws.recv(), 30)
        if len(answer) != 504 or answer[:4] != bytes([1, 0xF4, 1, 0]):
            print("wrong answer", answer[:8].hex(), flush=True)
            return 1
    print(f"junk {count}, then answered", flush=True)
    return 0


if __name__ == "__main__":
    mode, port = sys.argv[1], int(sys.argv[2])
    if mode == "trickle":
        sys.exit(trickle(port, int(sys.argv[3])))
    if mode == "junk":
        sys.exit(asyncio.run(junk(port, int(sys.argv[3]))))
    sys.exit(stuck(port))
