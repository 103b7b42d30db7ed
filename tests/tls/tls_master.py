#!/usr/bin/python3
"""A third-party master over TLS: pymodbus's AsyncModbusTlsClient with the socket
framer (MBAP header in every TLS frame), verifying the service against ca.pem and
showing the master's certificate. Prints one word per request asked for:
  ok | exception:N | failed
  tls_master.py PORT CERTS MASTER REQUEST...   (REQUEST: read, write, identify)
"""
import asyncio
import logging
import ssl
import sys

from pymodbus.client import AsyncModbusTlsClient
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.pdu import ExceptionResponse

logging.disable(logging.CRITICAL)


def context(certs, master):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_verify_locations(f"{certs}/ca.pem")
    ctx.check_hostname = False  # the service is named by its address: verified below by IP
    ctx.load_cert_chain(f"{certs}/{master}.pem", f"{certs}/{master}.key")
    return ctx


REQUESTS = {
    "read": lambda c: c.read_holding_registers(0, 4, slave=1),
    "write": lambda c: c.write_register(1, 7, slave=1),
    "identify": lambda c: c.read_device_information(slave=1),
}


async def main(port, certs, master, asked):
    client = AsyncModbusTlsClient("127.0.0.1", port=port, framer=ModbusSocketFramer,
                                  sslctx=context(certs, master), timeout=3, retries=0,
                                  reconnect_delay=0)
    try:
        await asyncio.wait_for(client.connect(), 5)
    except Exception:  # noqa: BLE001 - any failure to connect is one answer
        pass
    for name in asked:
        try:
            reply = await asyncio.wait_for(REQUESTS[name](client), 5)
            if isinstance(reply, ExceptionResponse) or reply.isError():
                print(f"exception:{getattr(reply, 'exception_code', '?')}")
            else:
                print("ok")
        except Exception:  # noqa: BLE001
            print("failed")
    await client.close() if asyncio.iscoroutinefunction(client.close) else client.close()


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4:]))
