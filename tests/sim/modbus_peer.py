#!/usr/bin/python3
"""An independent Modbus RTU master for the simulator's tests, built on Debian's pymodbus.

Usage: modbus_peer.py PORT OPERATION...
  read:UNIT:REGISTER:COUNT       prints "ok V1 V2 ..."
  write:UNIT:REGISTER:V1,V2,...  prints "ok REGISTER COUNT" as the unit echoed them
Each operation prints one line: the above, "exception CODE", "noreply" when no valid reply
came within the timeout, or "error TEXT" for anything else.
"""

import logging
import sys

from pymodbus.client import ModbusSerialClient
from pymodbus.exceptions import ModbusIOException
from pymodbus.pdu import ExceptionResponse


def number(text):
    return int(text, 0)


def run(client, operation):
    parts = operation.split(":")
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
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    # Whole seconds only in this pymodbus; no retries, so a silent unit costs one timeout.
    client = ModbusSerialClient(port=sys.argv[1], baudrate=9600, timeout=1, retries=0)
    if not client.connect():
        print("error cannot open " + sys.argv[1], file=sys.stderr)
        return 1
    try:
        for operation in sys.argv[2:]:
            try:
                print(run(client, operation), flush=True)
            except Exception as failure:  # a broken reply must not end the run
                print("error %s: %s" % (type(failure).__name__, failure), flush=True)
    finally:
        client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
