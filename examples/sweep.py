#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Steps Kestrane through a list of frequencies over its remote-control port and prints
the time each step took. Every step waits for *OPC?, which answers once the step's
packets have gone out to the instrument.

Usage: sweep.py [host] [port] [start_hz stop_hz step_hz]
       sweep.py 127.0.0.1 5025 100e6 101e6 100e3
Remote control must be on: [REMOTE] ENABLED=1 in Kestrane.ini, or Mode > Remote Control.
"""
import socket
import sys
import time


def main():
    host = sys.argv[1] if len(sys.argv) > 1 else "127.0.0.1"
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 5025
    start, stop, step = (float(v) for v in sys.argv[3:6]) if len(sys.argv) > 5 else (100e6, 101e6, 100e3)
    count = int(round((stop - start) / step)) + 1
    frequencies = [int(round(start + i * step)) for i in range(count)]

    with socket.create_connection((host, port), timeout=5) as s, s.makefile("rwb") as f:
        def ask(command):
            f.write(command.encode() + b"\n")
            f.flush()
            return f.readline().decode().rstrip("\n")

        print(ask("*IDN?"))
        ask("*CLS;*OPC?")
        times = []
        for hz in frequencies:
            begin = time.perf_counter()
            ask(f"FREQ {hz};*OPC?")
            times.append(time.perf_counter() - begin)
            print(f"{hz:>11} Hz  {times[-1] * 1000:7.3f} ms")
        error = ask("SYST:ERR?")
        if not error.startswith("0,"):
            print("instrument error:", error)
        times.sort()
        print(f"{len(times)} steps: median {times[len(times) // 2] * 1000:.3f} ms, "
              f"slowest {times[-1] * 1000:.3f} ms")


if __name__ == "__main__":
    main()
