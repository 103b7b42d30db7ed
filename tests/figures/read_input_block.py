#!/usr/bin/python3
"""Reads the input block of the extended figures with pymodbus (function code 4).

    read_input_block.py PORT
Prints one line "version COUNT_OF_VOLUMES UPTIME AGE AGE AGE AGE AGE AGE" and then one
line per published volume: "TOTAL_MB FREE_MB SHARE READ_ONLY MOUNT_POINT". With the
block off it prints the first line with version 0 and checks that all of it is 0.
Exits 1 when the service cannot be read.
"""
import sys

from pymodbus.client import ModbusTcpClient

BLOCK_END = 16 + 8 * 22


def main():
    client = ModbusTcpClient("127.0.0.1", port=int(sys.argv[1]), timeout=5)
    if not client.connect():
        sys.exit("cannot connect")
    words = []
    for first in range(0, BLOCK_END, 125):
        reply = client.read_input_registers(first, min(125, BLOCK_END - first), slave=1)
        if reply.isError():
            sys.exit(f"input registers from {first}: {reply}")
        words += reply.registers
    client.close()
    if words[0] == 0:
        print("0 0 0" + " 0" * 6 if not any(words) else "0 but written")
        return 0
    count = words[3]
    print(words[0], count, words[1] | words[2] << 16, *words[4:10])
    for k in range(min(count, 8)):
        slot = words[16 + 22 * k: 16 + 22 * (k + 1)]
        text = b"".join(w.to_bytes(2, "big") for w in slot[6:22]).split(b"\0", 1)[0].decode("latin-1")
        print(slot[0] | slot[1] << 16, slot[2] | slot[3] << 16, slot[4], slot[5], text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
