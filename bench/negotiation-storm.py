#!/usr/bin/env python3
"""A Telnet peer that floods option negotiation and never reads, for
bench/negotiation-storm.sh.

    negotiation-storm.py PORT_FILE MEGABYTES KIND

Listens on a free loopback port (written to PORT_FILE), takes one connection
with a small receive buffer, and sends MEGABYTES of negotiation without ever
reading what comes back:

  repeated  DO and WILL for the same options over and over (one answer each
            is all a client owes);
  toggled   DO ECHO and DONT ECHO in turn, WILL ECHO and WONT ECHO in turn
            (every request changes the option's state, so each one is
            answered).

When the storm is sent (or the client has ended the connection) it keeps the
connection open, still not reading, until the client closes it, then prints
one line: "handed_over=BYTES seconds=S" (S from the first byte sent to the
client's close).
"""
import select
import socket
import sys
import time

IAC, DONT, DO, WONT, WILL = 255, 254, 253, 252, 251
ECHO, SGA, NAWS = 1, 3, 31

port_file, megabytes, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
if kind == "repeated":
    unit = bytes([IAC, DO, NAWS, IAC, WILL, SGA, IAC, DO, 42, IAC, WILL, 200])
elif kind == "toggled":
    unit = bytes([IAC, DO, ECHO, IAC, DONT, ECHO, IAC, WILL, ECHO, IAC, WONT, ECHO])
else:
    sys.exit(f"unknown kind {kind}")
block = unit * (1024 * 1024 // len(unit))
total = megabytes * 1024 * 1024

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
listener.bind(("127.0.0.1", 0))
listener.listen(1)
with open(port_file, "w") as f:
    f.write(str(listener.getsockname()[1]))

listener.settimeout(60)
conn, _ = listener.accept()
start = time.monotonic()
sent = 0
try:
    while sent < total:
        sent += conn.send(block[: min(len(block), total - sent)])
except OSError:
    pass  # the client ended the connection

# Never read: wait for the client's end (an error or hang-up on the socket).
poller = select.poll()
poller.register(conn, select.POLLERR | select.POLLHUP | select.POLLRDHUP)
deadline = start + 120
while time.monotonic() < deadline and not poller.poll(200):
    pass
print(f"handed_over={sent} seconds={time.monotonic() - start:.1f}", flush=True)
conn.close()
