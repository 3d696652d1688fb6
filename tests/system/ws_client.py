#!/usr/bin/python3
"""An independent WebSocket client (python3-websockets) against gn5web.

Usage: ws_client.py PORT TARGET JAR [CAFILE]
With CAFILE the connection is wss:// and the server's certificate is
checked against it. Prints one line per check: the first answer's bytes in hex, then the
results of the pipelined, ping, 16-bit length, fragmented and close checks."""
import asyncio
import ssl
import sys

import websockets


def request(target, jar, protocol=1):
    record = bytearray(60)
    record[0] = target & 0xFF
    record[1] = target >> 8
    record[2] = jar
    return bytes([0, 60, protocol, 0]) + bytes(record)


async def main(port, target, jar, cafile=None):
    context = None
    if cafile:
        context = ssl.create_default_context(cafile=cafile)
    scheme = "wss" if context else "ws"
    async with websockets.connect(f"{scheme}://[::1]:{port}", ssl=context, compression=None,
                                  max_size=2048) as ws:
        await ws.send(request(target, jar))
        answer = await ws.recv()
        print("answer", answer.hex())
        # 50 requests in flight before the first answer is read.
        for i in range(50):
            await ws.send(request(target, i % 256))
        echoes = [(await ws.recv())[6] for _ in range(50)]
        print("pipelined", "ok" if echoes == [i % 256 for i in range(50)] else echoes)
        pong = await ws.ping(b"abc")
        await asyncio.wait_for(pong, 5)
        pong = await ws.ping(b"")
        await asyncio.wait_for(pong, 5)
        print("ping ok")
        # 200 bytes: sent in the 16-bit length form; the record is the first 60.
        await ws.send(request(target, jar) + bytes(140))
        long_answer = await ws.recv()
        print("long", "ok" if long_answer == answer else "differs")
        # The same request in fragments, a ping between two of them.
        whole = request(target, jar)

        async def fragments():
            yield whole[:4]
            await ws.ping(b"between")
            yield whole[4:30]
            yield whole[30:]

        await ws.send(fragments())
        fragmented_answer = await ws.recv()
        print("fragmented", "ok" if fragmented_answer == answer else "differs")
        await ws.close(code=1000, reason="done")
        print("close", ws.close_code)


asyncio.run(main(int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]),
                 sys.argv[4] if len(sys.argv) > 4 else None))
