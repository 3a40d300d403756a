#!/usr/bin/env python3
"""The device of bench/ssh-flood.sh, run by sshd for each session:

    ssh-flood-device.py MEGABYTES RESULT_FILE

Writes MEGABYTES of 80-column lines ending CR LF, then the prompt "router# ",
and appends one line "seconds=S bytes=B" to RESULT_FILE: S from the first
byte written to the last one taken by sshd (which holds no more than its
channel window of it). Then it answers each command line with the prompt
until its input ends or says "exit". On a terminal its output is passed as written (no
CR added before LF), so every client receives the same bytes.
"""
import os
import sys
import termios
import time

megabytes, result = int(sys.argv[1]), sys.argv[2]
out = sys.stdout.fileno()
if os.isatty(out):
    attrs = termios.tcgetattr(out)
    attrs[1] &= ~termios.OPOST
    termios.tcsetattr(out, termios.TCSANOW, attrs)

block = b"".join(bytes([97 + i % 26]) * 80 + b"\r\n" for i in range(12000))
total = megabytes * 1024 * 1024
prompt = b"router# "


def write_all(data):
    view = memoryview(data)
    while view:
        view = view[os.write(out, view):]


start = time.monotonic()
sent = 0
while sent < total:
    n = min(len(block), total - sent)
    write_all(block[:n])
    sent += n
write_all(prompt)
seconds = time.monotonic() - start
with open(result, "a") as f:
    f.write(f"seconds={seconds:.3f} bytes={sent}\n")
for line in sys.stdin.buffer:
    if line.strip() == b"exit":
        break
    write_all(prompt)
