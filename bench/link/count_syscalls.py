#!/usr/bin/python3
"""The poll and read calls of bench_link's own threads, from an strace log.

Usage:
  strace -f -e trace=poll,ppoll,read,openat,clone,clone3 -o LOG build/bench/bench_link 100
  count_syscalls.py LOG 100

strace -f follows the simulator and socat too, which bench_link starts: only the threads of
bench_link's own process are counted, and the reads of the serial port apart (the others read
the event loop's wake-ups). Prints them in all and per answer.
"""

import re
import sys


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    answers = int(sys.argv[2])
    lines = open(sys.argv[1]).read().splitlines()
    threads = {int(lines[0].split()[0])}
    port = set()
    polls = reads = port_reads = 0
    for line in lines:
        match = re.match(r"(\d+)\s+(.*)", line)
        if not match or int(match.group(1)) not in threads:
            continue
        call = match.group(2)
        thread = re.match(r"clone3?\(.*CLONE_THREAD.*= (\d+)", call)
        if thread:
            threads.add(int(thread.group(1)))
            continue
        opened = re.match(r'openat\(.*"[^"]*master".*= (\d+)', call)
        if opened:
            port.add(int(opened.group(1)))
            continue
        if call.startswith(("poll(", "ppoll(")):
            polls += 1
        read = re.match(r"read\((\d+),", call)
        if read:
            reads += 1
            port_reads += int(read.group(1)) in port
    print("poll %d (%.1f an answer), read %d (%.1f), of them the serial port's %d (%.1f)"
          % (polls, polls / answers, reads, reads / answers, port_reads, port_reads / answers))
    return 0


if __name__ == "__main__":
    sys.exit(main())
