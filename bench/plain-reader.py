#!/usr/bin/env python3
"""The plain socket reader of bench/output-flood.sh: reads everything into a
file until the prompt arrives, answers with a command line, and closes.

    plain-reader.py PORT OUTPUT_FILE
"""
import socket
import sys

port, path = int(sys.argv[1]), sys.argv[2]
prompt = b"router# "
with socket.create_connection(("127.0.0.1", port)) as conn, open(path, "wb") as out:
    tail = b""
    while True:
        data = conn.recv(1 << 20)
        if not data:
            break
        out.write(data)
        tail = (tail + data)[-len(prompt):]
        if tail == prompt:
            conn.sendall(b"done\r\n")
            break
