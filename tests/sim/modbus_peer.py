#!/usr/bin/python3
"""An independent Modbus RTU master for the simulator's tests, built on Debian's pymodbus.

Usage: modbus_peer.py [--stamped] PORT OPERATION...
  read:UNIT:REGISTER:COUNT       prints "ok V1 V2 ..."
  write:UNIT:REGISTER:V1,V2,...  prints "ok REGISTER COUNT" as the unit echoed them
  listen:MS                      sends nothing; prints "heard HEX" with the bytes that came
                                 within MS milliseconds, until the line fell quiet, or
                                 "silence"
Each operation prints one line: the above, "exception CODE", "noreply" when no valid reply
came within the timeout, or "error TEXT" for anything else. With --stamped each line starts
with the milliseconds since the first operation began at which its answer came: the end of
the reply for read and write, the first byte for listen.
"""

import logging
import sys
import time

from pymodbus.client import ModbusSerialClient
from pymodbus.exceptions import ModbusIOException
from pymodbus.pdu import ExceptionResponse


def number(text):
    return int(text, 0)


# The quiet that ends what listen hears: many character times at 9600 baud.
LISTEN_QUIET_S = 0.1


def listen(client, milliseconds):
    """Gathers what the line sends unasked; returns (answer, time of the first byte)."""
    port = client.socket
    timeout = port.timeout
    port.timeout = 0.005
    deadline = time.monotonic() + milliseconds / 1000.0
    heard = b""
    first = None
    last = None
    try:
        while True:
            now = time.monotonic()
            if (last is not None and now - last >= LISTEN_QUIET_S) or (
                last is None and now >= deadline
            ):
                break
            chunk = port.read(256)
            if chunk:
                if first is None:
                    first = time.monotonic()
                heard += chunk
                last = time.monotonic()
    finally:
        port.timeout = timeout
    if not heard:
        return "silence", time.monotonic()
    return "heard " + heard.hex(" "), first


def run(client, operation):
    parts = operation.split(":")
    if parts[0] == "listen":
        return listen(client, number(parts[1]))
    return ask(client, parts), time.monotonic()


def ask(client, parts):
    kind, unit, register = parts[0], number(parts[1]), number(parts[2])
    if kind == "read":
        result = client.read_holding_registers(register, number(parts[3]), slave=unit)
    elif kind == "write":
        values = [number(v) for v in parts[3].split(",")]
        result = client.write_registers(register, values, slave=unit)
    else:
        return "error unknown operation " + kind
    if isinstance(result, ExceptionResponse):
        return "exception %d" % result.exception_code
    if isinstance(result, ModbusIOException):
        return "noreply"
    if result.isError():
        return "error " + str(result)
    if kind == "read":
        return " ".join(["ok"] + [str(v) for v in result.registers])
    return "ok %d %d" % (result.address, result.count)


def main():
    logging.disable(logging.CRITICAL)
    arguments = sys.argv[1:]
    stamped = arguments[:1] == ["--stamped"]
    if stamped:
        arguments = arguments[1:]
    if len(arguments) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    # Whole seconds only in this pymodbus; no retries, so a silent unit costs one timeout.
    client = ModbusSerialClient(port=arguments[0], baudrate=9600, timeout=1, retries=0)
    if not client.connect():
        print("error cannot open " + arguments[0], file=sys.stderr)
        return 1
    try:
        start = time.monotonic()
        for operation in arguments[1:]:
            try:
                answer, when = run(client, operation)
            except Exception as failure:  # a broken reply must not end the run
                answer, when = "error %s: %s" % (type(failure).__name__, failure), time.monotonic()
            if stamped:
                answer = "%d %s" % (round((when - start) * 1000), answer)
            print(answer, flush=True)
    finally:
        client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
