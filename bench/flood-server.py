#!/usr/bin/env python3
"""Serves one flood of output per connection on a loopback port, for
bench/output-flood.sh.

    flood-server.py PORT_FILE MEGABYTES KIND CONNECTIONS

KIND is crlf (80-column lines ending CR LF) or lf (one line whose 80-column
pieces end in a bare LF). Each connection gets MEGABYTES of output, then the
prompt "router# ". The client answers with a command line; the server prints
one line "seconds=S bytes=B" (from the first byte sent to the command's
arrival), sends the prompt again, and waits for the client to close.
"""
import socket
import sys
import time

port_file, megabytes, kind, connections = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
end = b"\r\n" if kind == "crlf" else b"\n"
block = b"".join(bytes([97 + i % 26]) * 80 + end for i in range(12000))
total = megabytes * 1024 * 1024
prompt = b"router# "

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(1)
with open(port_file, "w") as f:
    f.write(str(listener.getsockname()[1]))

for _ in range(connections):
    conn, _ = listener.accept()
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    start = time.monotonic()
    sent = 0
    view = memoryview(block)
    while sent < total:
        n = min(len(block), total - sent)
        conn.sendall(view[:n])
        sent += n
    conn.sendall(prompt)
    answer = b""
    while b"\n" not in answer:
        data = conn.recv(4096)
        if not data:
            break
        answer += data
    seconds = time.monotonic() - start
    print(f"seconds={seconds:.3f} bytes={sent}", flush=True)
    try:
        conn.sendall(prompt)
        while conn.recv(4096):
            pass
    except OSError:
        pass
    conn.close()
