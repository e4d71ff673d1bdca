#!/usr/bin/python3
"""The reference beside bench_link: the same reads through pymodbus's RTU client.

Usage: pymodbus_reads.py SIMULATOR [READS] [REGISTERS]

Starts a socat pty pair and the simulated line (unit 1, answering a byte at a time at the pace
of a 9600-baud line, as bench_link's does), reads REGISTERS holding registers (default 40) from
0x0100 of unit 1 READS times (default 200) one after another, and prints the client's CPU time
per exchange, which bench_link's "CPU per exchange" is set against (goal: at most 1.0 times).
"""

import os
import subprocess
import sys
import tempfile
import time

from pymodbus.client import ModbusSerialClient


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.01)
    return False


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    simulator = sys.argv[1]
    reads = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    registers = int(sys.argv[3]) if len(sys.argv) > 3 else 40
    with tempfile.TemporaryDirectory() as folder:
        master = os.path.join(folder, "master")
        device = os.path.join(folder, "device")
        socat = subprocess.Popen(
            ["socat", "pty,raw,echo=0,link=" + master, "pty,raw,echo=0,link=" + device],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        sim = None
        try:
            if not wait_for(lambda: os.path.exists(master) and os.path.exists(device), 10):
                print("socat made no pty pair")
                return 1
            sim = subprocess.Popen([simulator, "--port", device, "--units", "1:0",
                                    "--stdin-control"],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            if not sim.stdout.readline().startswith("ready"):
                print("the simulator did not get ready")
                return 1
            client = ModbusSerialClient(method="rtu", port=master, baudrate=9600, bytesize=8,
                                        parity="N", stopbits=1, timeout=1)
            if not client.connect():
                print("could not open", master)
                return 1
            failures = 0
            start_cpu = time.process_time()
            start = time.monotonic()
            for _ in range(reads):
                reply = client.read_holding_registers(0x0100, registers, slave=1)
                if reply.isError() or len(reply.registers) != registers:
                    failures += 1
            wall = time.monotonic() - start
            cpu = (time.process_time() - start_cpu) * 1000
            client.close()
            print("pymodbus %s, reads of %d registers: %d (%d failed)"
                  % (__import__("pymodbus").__version__, registers, reads, failures))
            print("per exchange %.2f ms; CPU time %.1f ms in all, %.3f ms per exchange"
                  % (wall * 1000 / reads, cpu, cpu / reads))
            return 0
        finally:
            if sim:
                sim.stdin.close()
                sim.wait(5)
            socat.terminate()
            socat.wait(5)


if __name__ == "__main__":
    sys.exit(main())
