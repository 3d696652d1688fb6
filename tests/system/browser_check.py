#!/usr/bin/python3
"""Loads a page in headless Chromium, driven through its DevTools protocol
(python3-websockets), waits until an element's text begins with a prefix,
prints that text and saves a screenshot of the page.

Usage: browser_check.py URL ELEMENT_ID PREFIX SCREENSHOT [SECONDS]
Exit status 0 when the text appeared in time, 1 otherwise."""
import asyncio
import base64
import json
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

import websockets


async def check(debugger, url, element, prefix, screenshot, seconds):
    async with websockets.connect(debugger, max_size=64 * 1024 * 1024) as cdp:
        counter = 0

        async def call(method, **params):
            nonlocal counter
            counter += 1
            await cdp.send(json.dumps({"id": counter, "method": method, "params": params}))
            while True:
                reply = json.loads(await cdp.recv())
                if reply.get("id") == counter:
                    return reply.get("result", {})

        await call("Page.enable")
        await call("Page.navigate", url=url)
        text = ""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            found = await call("Runtime.evaluate", returnByValue=True,
                               expression=f"(document.getElementById('{element}') || {{}}).textContent || ''")
            text = found.get("result", {}).get("value", "")
            if text.startswith(prefix):
                break
            await asyncio.sleep(0.2)
        shot = await call("Page.captureScreenshot", format="png")
        with open(screenshot, "wb") as out:
            out.write(base64.b64decode(shot["data"]))
        print(text)
        return text.startswith(prefix)


def main():
    url, element, prefix, screenshot = sys.argv[1:5]
    seconds = float(sys.argv[5]) if len(sys.argv) > 5 else 30
    profile = tempfile.mkdtemp(prefix="gn5-chromium-")
    browser = subprocess.Popen(
        ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--window-size=1000,700",
         "--remote-debugging-port=0", f"--user-data-dir={profile}", "about:blank"],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        port = None
        for line in browser.stderr:
            match = re.search(r"DevTools listening on ws://[^:]+:(\d+)/", line)
            if match:
                port = match.group(1)
                break
        if port is None:
            print("chromium did not start its DevTools endpoint")
            return 1
        targets = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list"))
        page = next(t for t in targets if t.get("type") == "page")
        ok = asyncio.run(check(page["webSocketDebuggerUrl"], url, element, prefix, screenshot, seconds))
        return 0 if ok else 1
    finally:
        browser.kill()
        browser.wait()
        shutil.rmtree(profile, ignore_errors=True)


sys.exit(main())
