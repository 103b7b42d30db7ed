#!/usr/bin/env python3
"""Reads holding registers from a Modbus TCP server (function code 3) and prints them.

    modbus_read.py HOST PORT FIRST COUNT [--text]

Prints the registers as hexadecimal numbers, or with --text as a text field (two
characters per register, high byte first, up to the first zero byte). Waits for the
server to accept (it may still be starting) for at most about 30 seconds.
"""
import socket
import struct
import sys
import time


def connect(host, port):
    for _ in range(300):
        try:
            return socket.create_connection((host, port), timeout=10)
        except OSError:
            time.sleep(0.1)
    sys.exit(f"modbus_read: nothing accepts on {host}:{port}")


def receive(sock, size):
    data = b""
    while len(data) < size:
        chunk = sock.recv(size - len(data))
        if not chunk:
            sys.exit(f"modbus_read: connection closed after {len(data)} of {size} bytes")
        data += chunk
    return data


def main():
    if len(sys.argv) not in (5, 6) or (len(sys.argv) == 6 and sys.argv[5] != "--text"):
        sys.exit(__doc__)
    host, port, first, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    with connect(host, port) as sock:
        sock.sendall(struct.pack(">HHHBBHH", 7, 0, 6, 1, 3, first, count))
        transaction, protocol, length = struct.unpack(">HHH", receive(sock, 6))
        body = receive(sock, length)
    if transaction != 7 or protocol != 0 or length < 3 or body[1] != 3 or body[2] != 2 * count:
        sys.exit(f"modbus_read: unexpected reply {transaction} {protocol} {body.hex()}")
    data = body[3:3 + 2 * count]
    if len(sys.argv) == 6:
        print(data.split(b"\0", 1)[0].decode("latin-1"))
    else:
        print(" ".join(f"{value:04x}" for value in struct.unpack(f">{count}H", data)))


main()
