#!/usr/bin/env python3
"""Plays an operator at gn5config's terminal: runs the program on a
pseudo-terminal (canonical input, no echo, output passed untouched) and
follows a script of steps, waiting for each prompt before answering.

usage: console_pty.py SCRIPT TRANSCRIPT PROGRAM [ARGS...]

SCRIPT is a JSON list of steps:
  ["expect", TEXT]   wait (at most 30 s) until TEXT appears after the last match
  ["send", LINE]     type LINE and Enter
  ["key", TEXT]      type TEXT without Enter
  ["eof"]            type the end-of-file character at the start of a line
  ["signal", NAME]   send the signal (TERM, INT, HUP) to the program
The program's whole output goes to TRANSCRIPT; the last line printed here is
"EXIT n" or "SIGNAL n" once it ended. Exit status 0 when every step was met.
"""
import json
import os
import pty
import select
import signal
import sys
import termios
import time


def main():
    script_path, transcript_path, program = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(script_path) as f:
        steps = json.load(f)

    pid, master = pty.fork()
    if pid == 0:
        attributes = termios.tcgetattr(0)
        attributes[1] &= ~termios.OPOST
        attributes[3] &= ~(termios.ECHO | termios.ECHONL)
        termios.tcsetattr(0, termios.TCSANOW, attributes)
        os.execv(program[0], program)

    transcript = bytearray()
    mark = 0
    ok = True

    def read_some(timeout):
        ready, _, _ = select.select([master], [], [], timeout)
        if not ready:
            return True
        try:
            data = os.read(master, 4096)
        except OSError:
            return False
        if not data:
            return False
        transcript.extend(data)
        return True

    for step in steps:
        kind = step[0]
        if kind == "expect":
            wanted = step[1].encode()
            deadline = time.monotonic() + 30
            while transcript.find(wanted, mark) < 0:
                if time.monotonic() > deadline or not read_some(0.2):
                    break
            found = transcript.find(wanted, mark)
            if found < 0:
                print("missing: %r" % step[1])
                print("after: %r" % bytes(transcript[mark:]))
                ok = False
                break
            mark = found + len(wanted)
        elif kind == "send":
            os.write(master, step[1].encode() + b"\n")
        elif kind == "key":
            os.write(master, step[1].encode())
        elif kind == "eof":
            os.write(master, bytes([termios.tcgetattr(master)[6][termios.VEOF][0]]))
        elif kind == "signal":
            os.kill(pid, getattr(signal, "SIG" + step[1]))
        else:
            print("unknown step %r" % step)
            ok = False
            break

    # The rest of the output, until the program ends (at most 30 s more).
    deadline = time.monotonic() + 30
    status = None
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        read_some(0.1)
    else:
        os.kill(pid, signal.SIGKILL)
        _, status = os.waitpid(pid, 0)
        print("still running: killed")
        ok = False
    while read_some(0.05) and select.select([master], [], [], 0)[0]:
        pass
    with open(transcript_path, "wb") as f:
        f.write(transcript)
    if os.WIFSIGNALED(status):
        print("SIGNAL %d" % os.WTERMSIG(status))
    else:
        print("EXIT %d" % os.WEXITSTATUS(status))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
