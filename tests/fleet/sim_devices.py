#!/usr/bin/env python3
"""Simulated network devices for fleet runs: one process, many loopback ports.

    sim_devices.py --ok 17 --silent 1 --close-early 1 --refused 1 --ports-file PORTS \
        [--password PW]

Each device listens on a port of its own on 127.0.0.1 and behaves as its kind
says:

  ok           "login:" (and "Password:" when --password is given, which it
               must match), then the prompt "Router#" and a few commands:
               show version, show lines N, echo TEXT, terminal length 0,
               exit (closes the connection); anything else is invalid input
  silent       accepts the connection and never sends a byte
  close-early  sends "login:", takes the user name, then closes the connection
               (in order, as every kind does: FIN, then it reads what the
               client still sends until the client closes its end)
  refused      a port that nothing listens on

Once every port listens, the devices are written to PORTS (and to standard
output), one a line: "kind port". The process then serves until it gets
SIGTERM or SIGINT.
"""

import argparse
import asyncio
import os
import signal
import socket
import sys

PROMPT = b"Router#"
IAC = 255


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


async def read_line(reader):
    """One line of what the client typed: CR, LF, CR LF or CR NUL end it; Telnet
    commands (IAC ...) are dropped. None when the connection is closed."""
    line = bytearray()
    while True:
        b = await reader.read(1)
        if not b:
            return None
        c = b[0]
        if c == IAC:
            cmd = await reader.read(1)
            if cmd and cmd[0] in (251, 252, 253, 254):  # WILL WONT DO DONT: one option byte
                await reader.read(1)
            elif cmd and cmd[0] == 250:  # subnegotiation up to IAC SE
                prev = 0
                while True:
                    x = await reader.read(1)
                    if not x or (prev == IAC and x[0] == 240):
                        break
                    prev = x[0]
            continue
        if c in (0x0D, 0x0A):
            if line:
                return bytes(line)
            continue
        if c == 0:
            continue
        line.append(c)


async def serve_ok(reader, writer, password=None):
    writer.write(b"\r\nUser Access Verification\r\n\r\nlogin: ")
    await writer.drain()
    user = await read_line(reader)
    if user is None:
        return
    if password is not None:
        writer.write(b"Password: ")
        await writer.drain()
        if await read_line(reader) != password:
            writer.write(b"\r\n% Access denied\r\n")
            await writer.drain()
            return
        writer.write(b"\r\n")
    writer.write(b"Welcome, " + user + b".\r\n" + PROMPT)
    await writer.drain()
    while True:
        line = await read_line(reader)
        if line is None:
            return
        text = line.strip()
        if text == b"show version":
            out = (b"Simulated Router Software, Version 1.0\r\n"
                   b"Router uptime is 42 days, 3 hours\r\n")
        elif text.startswith(b"show lines "):
            try:
                count = int(text[len(b"show lines "):])
            except ValueError:
                count = 0
            out = b"".join(b"line %06d %s\r\n" % (i, b"." * 68) for i in range(1, count + 1))
        elif text == b"terminal length 0":
            out = b""
        elif text.startswith(b"echo "):
            out = text[len(b"echo "):] + b"\r\n"
        elif text in (b"exit", b"quit"):
            writer.write(b"Bye.\r\n")
            await writer.drain()
            return
        else:
            out = b"% Invalid input detected\r\n"
        writer.write(out + PROMPT)
        await writer.drain()


async def serve_silent(reader, writer):
    # Holds the connection open, reads and answers nothing, until the client goes.
    while await reader.read(4096):
        pass


async def serve_close_early(reader, writer):
    writer.write(b"\r\nUser Access Verification\r\n\r\nlogin: ")
    await writer.drain()
    await read_line(reader)
    writer.write(b"% Too many sessions, closing.\r\n")
    await writer.drain()


BEHAVIOURS = {"ok": serve_ok, "silent": serve_silent, "close-early": serve_close_early}


async def close_in_order(reader, writer):
    """Ends a connection as a device's TCP stack does when its shell exits: FIN
    first, then whatever the client still sends (the rest of a line end, a
    negotiation answer) is read until the client closes its end. Closing with
    unread bytes would make the system send a reset instead, and the client
    would rightly report "reset by peer" where a close was meant."""
    try:
        if writer.can_write_eof():
            writer.write_eof()
        loop = asyncio.get_running_loop()
        deadline = loop.time() + 30
        while loop.time() < deadline:
            chunk = await asyncio.wait_for(reader.read(4096), deadline - loop.time())
            if not chunk:
                break
    except (ConnectionError, asyncio.TimeoutError, OSError):
        pass


def handler(kind, password=None):
    async def handle(reader, writer):
        try:
            if kind == "ok":
                await serve_ok(reader, writer, password)
            else:
                await BEHAVIOURS[kind](reader, writer)
            await close_in_order(reader, writer)
        except (ConnectionError, asyncio.IncompleteReadError):
            pass
        finally:
            writer.close()
            try:
                await writer.wait_closed()
            except ConnectionError:
                pass
    return handle


async def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for kind in ("ok", "silent", "close-early", "refused"):
        parser.add_argument("--" + kind, type=int, default=0, metavar="N")
    parser.add_argument("--ports-file", required=True)
    parser.add_argument("--password", help="the password ok devices ask for after the login")
    args = parser.parse_args()
    password = args.password.encode("utf-8") if args.password is not None else None

    devices = []
    servers = []
    for kind in ("ok", "silent", "close-early"):
        for _ in range(getattr(args, kind.replace("-", "_"))):
            server = await asyncio.start_server(handler(kind, password), "127.0.0.1", 0, backlog=256)
            servers.append(server)
            devices.append((kind, server.sockets[0].getsockname()[1]))

    # A refused device is a port nothing listens on: one the system just gave
    # out and took back, and none of the listening ones.
    taken = {port for _, port in devices}
    wanted = len(devices) + args.refused
    while len(devices) < wanted:
        port = free_port()
        if port not in taken:
            taken.add(port)
            devices.append(("refused", port))

    listing = "".join(f"{kind} {port}\n" for kind, port in devices)
    with open(args.ports_file + ".tmp", "w") as f:
        f.write(listing)
    # Readers wait for the file: it appears complete, at once.
    os.replace(args.ports_file + ".tmp", args.ports_file)
    sys.stdout.write(listing)
    sys.stdout.flush()

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    await stop.wait()
    for server in servers:
        server.close()


if __name__ == "__main__":
    asyncio.run(main())
