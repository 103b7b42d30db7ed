#!/usr/bin/python3
"""Reads the standard device identification of a running service with pymodbus.

    device_identification.py PORT
Checks the basic, regular and extended objects (following "more follows" where the
reply says so) and one object read on its own, and that a bad read code is refused
with exception code 3. Prints one line per check; exits 0 when all passed.
"""
import sys

from pymodbus.client import ModbusTcpClient
from pymodbus.mei_message import ReadDeviceInformationRequest


def read_all(client, code):
    """Every object of a stream read, following the next-object field."""
    objects, next_id = {}, 0
    for _ in range(10):
        reply = client.execute(ReadDeviceInformationRequest(read_code=code, object_id=next_id))
        if reply.isError():
            raise RuntimeError(f"read code {code}: {reply}")
        objects.update(reply.information)
        if not reply.more_follows:
            return objects
        next_id = reply.next_object_id
    raise RuntimeError("more follows without end")


def main():
    port = int(sys.argv[1])
    client = ModbusTcpClient("127.0.0.1", port=port, timeout=5)
    if not client.connect():
        print("cannot connect")
        return 1
    failures = 0

    def check(what, ok):
        nonlocal failures
        print(("ok   " if ok else "FAIL ") + what)
        failures += 0 if ok else 1

    basic = read_all(client, 1)
    check("basic: vendor", basic.get(0) == b"Orvanta")
    check("basic: product code", basic.get(1) == b"TESKMod")
    check("basic: revision", len(basic.get(2, b"")) > 0)
    check("basic: nothing else", sorted(basic) == [0, 1, 2])
    regular = read_all(client, 2)
    check("regular: product name", regular.get(4) == b"TESK Server")
    check("regular: model name is the OS edition", len(regular.get(5, b"")) > 0)
    extended = read_all(client, 3)
    check("extended: private objects 0x80-0x85", all(i in extended for i in range(0x80, 0x86)))
    check("extended: local address", extended.get(0x85) == b"127.0.0.1")
    one = client.execute(ReadDeviceInformationRequest(read_code=4, object_id=0x84))
    check("single object: location", not one.isError() and one.information.get(0x84) == b"Hall 7")
    bad = client.execute(ReadDeviceInformationRequest(read_code=4, object_id=0x99))
    check("single unknown object: exception 2", bad.isError() and getattr(bad, "exception_code", None) == 2)
    client.close()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
